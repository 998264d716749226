// Every macro and environment of the packages in use, as MathJax knows them,
// in a form that gives most of them their arguments, and a few expressions
// more: what tests of MathJax's conversions go through.
import assert from 'node:assert/strict';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { TEX_PACKAGES } from '../src/math.js';

export function expressions() {
    const handlers = new TeX({ packages: TEX_PACKAGES }).parseOptions.handlers;
    const names = (kind) => [...new Set([...handlers.get(kind)._configuration]
        .flatMap((entry) => (entry.item.map ? [...entry.item.map.keys()] : [])))];
    const macros = names('macro');
    const environments = names('environment');
    assert.ok(macros.length > 500 && environments.length > 30, 'the packages\' macros are found');
    return [
        ...macros.map((name) => `x\\${name}{a_1}{\\frac{b}{2}}`),
        ...environments.map((name) => `\\begin{${name}}{cc}a&b^2\\\\\\sqrt{c}&d\\tag{1}\\end{${name}}`),
        '\\ce{2H2 + O2 -> 2H2O}', '\\mathbf{v}\\cdot\\boldsymbol{\\nabla} f', '\\color{red}{x}\\mathrm{d}x',
        '\\href{https://a.example/}{a} + \\href{javascript:x}{b}', '\\left(\\begin{matrix}1&2\\end{matrix}\\right)',
        '\\left( \\left[ \\left\\{ x \\right\\} \\right] \\right)^2', '\\left. \\middle| \\, \\right.',
        '\\mathop{\\left( \\right)}\\limits_a^b', '{\\,\\sum\\,}_i^n', '\\mathrel{\\,=\\;}_x', '\\mathbin{\\quad+}^2 \\to',
        // Proof trees (their nodes' properties become attributes), and
        // attributes kept although inherited.
        '\\begin{prooftree}\\AxiomC{A}\\AxiomC{B}\\RightLabel{r}\\BinaryInfC{C}\\UnaryInfC{D}\\end{prooftree}',
        '\\mmlToken{mi}[mathvariant="italic"]{x} \\mmlToken{mo}[stretchy="false" form="infix"]{(}',
        '\\displaystyle{\\mathsf{\\mathsf{x}}} \\color{red}{a \\color{red}{y}}',
    ];
}
