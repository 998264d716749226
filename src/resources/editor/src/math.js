// TeX to SVG and MathML with MathJax, synchronously, through MathJax's own
// document API on the lite adaptor (no DOM and no loader involved).
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { AllPackages } from 'mathjax-full/js/input/tex/AllPackages.js';
import { SerializedMmlVisitor } from 'mathjax-full/js/core/MmlTree/SerializedMmlVisitor.js';
import { STATE } from 'mathjax-full/js/core/MathItem.js';

// Packages that load code at run time or hide errors stay out: every macro
// must be known up front, and an unknown one must count as an error.
const EXCLUDED = new Set(['autoload', 'require', 'noerrors', 'noundefined']);
export const TEX_PACKAGES = AllPackages.filter((name) => !EXCLUDED.has(name));

let engine = null;

function createEngine() {
    const adaptor = liteAdaptor();
    RegisterHTMLHandler(adaptor);
    const tex = new TeX({ packages: TEX_PACKAGES, tags: 'ams' });
    const svg = new SVG({ fontCache: 'local' });
    const document = mathjax.document('', { InputJax: tex, OutputJax: svg });
    return { adaptor, tex, svg, document, visitor: new SerializedMmlVisitor() };
}

function mathEngine() {
    if (!engine) engine = createEngine();
    return engine;
}

function resetTags(e) {
    // Equation numbers start at 1 for every expression converted on its own.
    e.tex.parseOptions.tags.reset();
}

// The SVG of one expression: { svg, error } where error is the TeX error text
// or an empty string. The SVG keeps its glyphs in its own <defs>, so it stands
// alone outside the page as well.
export function texToSvg(tex, display) {
    const e = mathEngine();
    resetTags(e);
    const container = e.document.convert(tex, { display: !!display });
    const svgNode = e.adaptor.firstChild(container);
    const svg = svgNode ? e.adaptor.outerHTML(svgNode) : '';
    const match = /data-mjx-error="([^"]*)"/.exec(svg);
    return { svg, error: match ? match[1] || 'error' : '' };
}

// MathJax's MathML serialisation of one expression (with namespace and the
// display attribute).
export function texToMathml(tex, display) {
    const e = mathEngine();
    resetTags(e);
    const root = e.document.convert(tex, { display: !!display, end: STATE.CONVERT });
    return e.visitor.visitTree(root);
}

// The style sheet MathJax's SVG output needs in a page.
export function mathStyleSheet() {
    const e = mathEngine();
    return e.adaptor.textContent(e.svg.styleSheet(e.document));
}
