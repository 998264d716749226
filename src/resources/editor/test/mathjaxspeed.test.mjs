// The faster MathJax internals give MathJax's own answers: the attributes of
// a node answer as MathJax's do after the same changes, and conversions made
// with them are the same SVG and MathML as with MathJax's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import attributesModule from 'mathjax-full/js/core/MmlTree/Attributes.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { convertTex, serializeMathml, svgOutputOptions, texInput, TEX_PACKAGES } from '../src/math.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { shownDrawing } from '../src/shownsvg.js';
import { MmlMrow } from 'mathjax-full/js/core/MmlTree/MmlNodes/mrow.js';
import { LiteParser } from 'mathjax-full/js/adaptors/lite/Parser.js';
import { parseXml } from '../src/xml.js';
import {
    Attributes, MathJaxAttributes, RowEmbellished, MathJaxRowEmbellished, MathJaxSerialize, useFasterFilters,
} from '../src/mathjaxspeed.js';

const { INHERIT } = attributesModule;

function answers(attributes, names) {
    const own = (object) => Object.keys(object).map((key) => [key, object[key]]);
    return {
        get: names.map((name) => attributes.get(name)),
        getExplicit: names.map((name) => attributes.getExplicit(name)),
        getInherited: names.map((name) => attributes.getInherited(name)),
        getDefault: names.map((name) => attributes.getDefault(name)),
        isSet: names.map((name) => attributes.isSet(name)),
        hasDefault: names.map((name) => attributes.hasDefault(name)),
        getList: attributes.getList(...names),
        names: [attributes.getExplicitNames(), attributes.getInheritedNames(), attributes.getDefaultNames(),
            attributes.getGlobalNames()],
        all: [own(attributes.getAllAttributes()), own(attributes.getAllInherited()),
            own(attributes.getAllDefaults()), attributes.getAllGlobals()],
    };
}

test('node attributes answer as MathJax\'s own after the same changes', () => {
    const global = { mathsize: 'normal', mathcolor: '', dir: 'ltr', displaystyle: false };
    const defaults = { mathvariant: 'normal', mathsize: INHERIT, accent: false, dir: INHERIT };
    const names = ['mathvariant', 'mathsize', 'mathcolor', 'dir', 'accent', 'displaystyle', 'href', 'missing',
        'toString'];
    const changes = [
        (a) => a.set('href', 'https://a.example/'),
        (a) => a.setInherited('mathcolor', 'red'),
        (a) => a.setInherited('mathvariant', 'bold'),
        (a) => a.set('mathvariant', 'italic'),
        (a) => a.setList({ dir: 'rtl', accent: true, mathsize: INHERIT }),
        (a) => a.set('missing', undefined),
        (a) => a.setInherited('displaystyle', true),
        (a) => delete a.getAllAttributes().href,
    ];
    const theirs = new MathJaxAttributes(defaults, global);
    const ours = new Attributes(defaults, global);
    assert.deepEqual(answers(ours, names), answers(theirs, names), 'before any change');
    changes.forEach((change, index) => {
        change(theirs);
        change(ours);
        assert.deepEqual(answers(ours, names), answers(theirs, names), `after change ${index}`);
    });
});

// Every macro and environment of the packages in use, as MathJax knows them,
// in a form that gives most of them their arguments.
function expressions() {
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

test('conversions with the faster internals are MathJax\'s own', () => {
    // Each SVG numbers its glyph ids anew (so that SVGs in one page never
    // share an id): the numbers differ between any two conversions.
    // MathJax gives up on a few (the render catches that): so must both.
    const convert = (tex, display) => {
        try {
            const { svg, error, root } = convertTex(tex, display);
            return { svg: svg.replace(/MJX-\d+-/g, 'MJX-n-'), error, mathml: root ? serializeMathml(root) : null };
        } catch (error) {
            return { thrown: String(error) };
        }
    };
    for (const [index, tex] of expressions().entries()) {
        const display = index % 2 === 0;
        const ours = convert(tex, display);
        const serialize = LiteParser.prototype.serialize;
        attributesModule.Attributes = MathJaxAttributes;
        Object.defineProperty(MmlMrow.prototype, 'isEmbellished', MathJaxRowEmbellished);
        LiteParser.prototype.serialize = MathJaxSerialize;
        useFasterFilters(texInput(), false);
        let theirs;
        try {
            theirs = convert(tex, display);
        } finally {
            attributesModule.Attributes = Attributes;
            Object.defineProperty(MmlMrow.prototype, 'isEmbellished', RowEmbellished);
            LiteParser.prototype.serialize = serialize;
            useFasterFilters(texInput());
        }
        assert.deepEqual(ours, theirs, tex);
    }
});

// Every #id an SVG refers to, and every id it defines.
function references(svg) {
    return {
        used: [...svg.matchAll(/href="#([^"]*)"/g)].map((m) => m[1]),
        defined: new Set([...svg.matchAll(/ id="([^"]*)"/g)].map((m) => m[1])),
    };
}

// MathJax's drawing as a tree with fewer groups: each group with nothing of
// its own but its node's name, TeX class and place (transform) is replaced
// by its children, which take its transform as theirs; only where none of
// them has a transform already, since two transforms made one are rounded
// otherwise than the engine rounds them one after the other. The groups of
// errors, tables and toggles stay, and so do their children and
// grandchildren (in the tree as it is left), which the style sheet picks
// by them.
const STYLED = new Set(['merror', 'mtable', 'maction']);
const PLACEABLE = new Set(['g', 'path', 'rect', 'line', 'text', 'use', 'a']);
const GROUP_OWN = new Set(['data-mml-node', 'data-mjx-texclass', 'transform']);

function fewerGroups(node, parent = null, place = '') {
    if (node.name === undefined) return [node];
    const attributes = Object.keys(node.attrs);
    const own = node.attrs.transform;
    const handed = place || own || '';
    const elements = node.children.filter((child) => child.name !== undefined);
    const left = node.name === 'g' && attributes.includes('data-mml-node')
        && attributes.every((name) => GROUP_OWN.has(name)) && !STYLED.has(node.attrs['data-mml-node'])
        && !(place && own) && !(parent && (parent.picked || parent.parent && parent.parent.picked))
        && (!handed || elements.every((child) => PLACEABLE.has(child.name) && child.attrs.transform === undefined));
    if (left) return node.children.flatMap((child) => fewerGroups(child, parent, handed));
    assert.ok(!(place && own), 'a place is handed only to elements without one');
    const attrs = place ? { ...node.attrs, transform: place } : node.attrs;
    const self = {
        parent, picked: STYLED.has(node.attrs['data-mml-node']) || node.name === 'svg' && 'data-table' in node.attrs,
    };
    return [{ ...node, attrs, children: node.children.flatMap((child) => fewerGroups(child, self)) }];
}

function withFewerGroupsOf(tree) {
    return fewerGroups(tree)[0];
}

function groups(tree) {
    if (tree.name === undefined) return 0;
    return (tree.name === 'g' ? 1 : 0) + tree.children.reduce((sum, child) => sum + groups(child), 0);
}

test('the page shows the drawing MathJax writes without a font cache, with fewer groups, and hands out SVGs that stand alone', () => {
    const options = svgOutputOptions();
    const withoutXlink = (svg) => svg.replace(' xmlns:xlink="http://www.w3.org/1999/xlink"', '');
    let dropped = 0;
    for (const [index, tex] of expressions().entries()) {
        const display = index % 2 === 1;
        let ours;
        let uncached;
        try {
            ours = convertTex(tex, display);
        } catch (error) {
            continue; // MathJax gives up on this one (the render shows its source)
        }
        options.fontCache = 'none';
        try {
            uncached = convertTex(tex, display);
        } finally {
            options.fontCache = 'local';
        }
        const theirs = parseXml(withoutXlink(uncached.svg));
        const shown = parseXml(withoutXlink(ours.shown));
        assert.deepEqual(shown, withFewerGroupsOf(theirs), tex);
        dropped += groups(theirs) - groups(shown);
        assert.deepEqual(references(ours.shown).used, [], `shown: ${tex}`);
        const { used, defined } = references(ours.svg);
        for (const id of used) assert.ok(defined.has(id), `${tex}: #${id} is defined in the SVG itself`);
    }
    assert.ok(dropped > 4000, `groups are left out of the shown drawings (${dropped})`);
});

// The shown drawing of an SVG given as text.
function withFewerGroups(svg) {
    const adaptor = liteAdaptor();
    return shownDrawing(adaptor, adaptor.firstChild(adaptor.body(adaptor.parse(svg, 'text/html'))));
}

test('the shown drawing keeps the groups the style sheet picks, and places nothing twice', () => {
    const shown = (tex) => convertTex(tex, true).shown;
    // An error's children are coloured by the style sheet as its children.
    const error = shown('\\frac{a}');
    assert.match(error, /<g data-mml-node="merror"[^>]*><rect data-background="true"/);
    // A table's rows and cells, and the lines drawn between them.
    const table = shown('\\begin{array}{|c|c|}\\hline a & b \\\\ \\hline\\end{array}');
    assert.match(table, /<g data-mml-node="mtable"><g data-mml-node="mtr"/);
    assert.match(table, /<line data-line="v"/);
    // Groups with a colour or a link of their own stay.
    assert.match(shown('\\color{red}{x}'), /<g data-mml-node="mstyle" fill="red" stroke="red">/);
    assert.match(shown('\\href{https://a.example/}{x}'), /<a href="https:\/\/a\.example\/"><rect data-hitbox="true"/);
    // A formula of a table's cell: a group for the colour and the flip, and
    // the fraction's (whose numerator and denominator have places of their
    // own); the subscript's digit takes the place of the groups it was in.
    const cell = shown('a_{1} = \\frac{2}{3}');
    assert.deepEqual(cell.match(/<g [^>]*>/g), ['<g stroke="currentColor" fill="currentColor" stroke-width="0" '
        + 'transform="scale(1,-1)">', '<g data-mml-node="mfrac" transform="translate(2299.1,0)">']);
    assert.match(cell, /<path data-c="31" d="[^"]*" transform="translate\(562,-150\) scale\(0\.707\)"><\/path>/);
    assert.equal(withFewerGroups('<svg><g data-mml-node="mi" transform="scale(2)"><svg x="1"></svg></g></svg>'),
        '<svg><g data-mml-node="mi" transform="scale(2)"><svg x="1"></svg></g></svg>', 'an <svg> takes no place');
    assert.equal(withFewerGroups('<svg><g data-mml-node="mi"><svg x="1"></svg></g></svg>'), '<svg><svg x="1"></svg></svg>');
    const nested = '<svg><g data-mml-node="mrow" transform="translate(1,0)"><g data-mml-node="mi" transform="scale(2)">'
        + '<path d="M0 0" transform="translate(3,0)"></path><rect width="1"></rect></g></g></svg>';
    assert.equal(withFewerGroups(nested), nested, 'transforms are never made one');
    assert.equal(withFewerGroups('<svg><g data-mml-node="mrow" transform="translate(1,0)"><g data-mml-node="mi">'
        + '<path d="M0 0"></path><rect width="1"></rect></g></g></svg>'),
    '<svg><path d="M0 0" transform="translate(1,0)"></path><rect width="1" transform="translate(1,0)"></rect></svg>');
    // The grandchildren of a table's rows stay where the style sheet looks.
    assert.equal(withFewerGroups('<svg><g data-mml-node="mtable"><g data-mml-node="mtr"><g data-mml-node="mtd">'
        + '<path d="M0 0"></path></g></g></g></svg>'),
    '<svg><g data-mml-node="mtable"><g data-mml-node="mtr"><g data-mml-node="mtd"><path d="M0 0"></path></g></g></g></svg>');
});
