// TeX to SVG and MathML with MathJax, synchronously, through MathJax's own
// document API on the lite adaptor (no DOM and no loader involved). One
// conversion gives both: the internal MathML tree is kept, and its MathML
// text is written only when a format asks for it.
import { useFasterFilters } from './mathjaxspeed.js';
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { TeX } from 'mathjax-full/js/input/tex.js';
import { SVG } from 'mathjax-full/js/output/svg.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { AllPackages } from 'mathjax-full/js/input/tex/AllPackages.js';
import { SerializedMmlVisitor } from 'mathjax-full/js/core/MmlTree/SerializedMmlVisitor.js';
import { MmlMo } from 'mathjax-full/js/core/MmlTree/MmlNodes/mo.js';
import { STATE } from 'mathjax-full/js/core/MathItem.js';
import { isSafeAddress, loadsNothing, safeStyle } from './addresses.js';
import { shownDrawing } from './shownsvg.js';
import { plainConversion } from './plaintex.js';

// Packages that load code at run time or hide errors stay out: every macro
// must be known up front, and an unknown one must count as an error.
const EXCLUDED = new Set(['autoload', 'require', 'noerrors', 'noundefined']);
export const TEX_PACKAGES = AllPackages.filter((name) => !EXCLUDED.has(name));

// MathJax decides the form of each operator by counting the non-space
// children of its row, which makes a long row cost the square of its length.
// Only "exactly one or not" matters, and that is known after two.
function notSingle(row) {
    let count = 0;
    for (const child of row.childNodes) {
        if (child && !child.isSpacelike && ++count > 1) return true;
    }
    return count !== 1;
}

MmlMo.prototype.getForms = function getForms() {
    let core = this;
    let parent = this.parent;
    let Parent = this.Parent;
    while (Parent && Parent.isEmbellished) {
        core = parent;
        parent = Parent.parent;
        Parent = Parent.Parent;
    }
    if (parent && parent.isKind('mrow') && notSingle(parent)) {
        if (parent.firstNonSpace() === core) return ['prefix', 'infix', 'postfix'];
        if (parent.lastNonSpace() === core) return ['postfix', 'infix', 'prefix'];
    }
    return ['infix', 'prefix', 'postfix'];
};

let engine = null;
let conversions = 0;
// The pixels of an em MathJax is told of (it draws in units of the font).
const EM_PIXELS = 16;

// How many expressions have been converted so far (for tests and the
// benchmark).
export function conversionCount() {
    return conversions;
}

// MathJax's MathML writer indents each level and tests every element's
// written children with a regular expression, which flattens the text of
// the whole subtree again at each level: nested input costs the cube of its
// depth. This writer gives the same elements, attributes and text on one
// line, each part written once.
class CompactMmlVisitor extends SerializedMmlVisitor {
    visitInferredMrowNode(node) {
        let mml = '';
        for (const child of node.childNodes) mml += this.visitNode(child, '');
        return mml;
    }

    visitTeXAtomNode(node) {
        return '<mrow' + this.getAttributes(node) + '>' + this.childNodeMml(node, '', '') + '</mrow>';
    }

    visitDefault(node) {
        const kind = node.kind;
        const children = this.childNodeMml(node, '', '');
        // A token of white space only is written empty, as MathJax does.
        const keep = node.isToken ? /\S/.test(children) : children !== '';
        return '<' + kind + this.getAttributes(node) + '>' + (keep ? children : '') + '</' + kind + '>';
    }
}

function createEngine() {
    const adaptor = liteAdaptor();
    RegisterHTMLHandler(adaptor);
    const tex = new TeX({ packages: TEX_PACKAGES, tags: 'ams' });
    useFasterFilters(tex);
    const svg = new SVG({ fontCache: 'local' });
    const document = mathjax.document('', { InputJax: tex, OutputJax: svg });
    return { adaptor, tex, svg, document, visitor: new CompactMmlVisitor() };
}

function mathEngine() {
    if (!engine) engine = createEngine();
    return engine;
}

// Links of \href go unless they lead to the web or to mail; styles keep
// only the declarations that load nothing, and any other attribute that
// could load something (a colour, a font) goes; data attributes (MathJax's
// own, such as the error text) are inert. MathML and the SVG are both
// written from this tree.
function dropUnsafeAttributes(root) {
    root.walkTree((node) => {
        const own = node.attributes && node.attributes.attributes;
        if (!own) return;
        for (const key of Object.keys(own)) {
            const value = own[key];
            if (key === 'href') {
                if (!isSafeAddress(value)) delete own.href;
            } else if (typeof value === 'string' && !key.startsWith('data-') && !loadsNothing(value)) {
                const kept = key === 'style' ? safeStyle(value) : '';
                if (kept) own[key] = kept;
                else delete own[key];
            }
        }
    });
}

function compile(tex, display) {
    const e = mathEngine();
    conversions++;
    // Equation numbers start at 1 for every expression converted on its own.
    e.tex.parseOptions.tags.reset();
    const item = new e.document.options.MathItem(String(tex), e.tex, !!display);
    item.start.node = e.adaptor.body(e.document.document);
    item.setMetrics(EM_PIXELS, EM_PIXELS / 2, 80 * 8, 1000000, 1);
    item.convert(e.document, STATE.COMPILED);
    dropUnsafeAttributes(item.root);
    return item;
}

// One expression converted: { root, svg, shown, error } with the internal
// MathML tree, the SVG (its glyphs in its own <defs>, so it stands alone
// outside the page as well: the one handed out), the same drawing as the
// page shows it (see shownsvg.js) and the TeX error text or an empty
// string. An inline expression of plain numbers and words is written
// without MathJax (see plaintex.js), with its MathML text (`mathml`) at
// once and its tree made only if asked for.
export function convertTex(tex, display) {
    return (!display && plainOf(String(tex))) || convertTexWithMathJax(tex, display);
}

// A plain expression written without MathJax: its MathJax tree is made
// only if something asks for it (its formats are written from its MathML).
class PlainConversion {
    constructor(tex, written) {
        this.tex = tex;
        this.svg = written.svg;
        this.shown = written.shown;
        this.mathml = written.mathml;
        this.cleanMathml = written.cleanMathml;
        this.error = written.error;
        this.tree = undefined;
    }

    get root() {
        if (this.tree === undefined) this.tree = compile(this.tex, false).root;
        return this.tree;
    }
}

function plainOf(tex) {
    const e = mathEngine();
    const written = plainConversion(tex, {
        font: e.svg.font,
        fontCache: e.svg.fontCache,
        digits: e.tex.parseOptions.options.digits,
        emPixels: EM_PIXELS,
    });
    return written && new PlainConversion(tex, written);
}

// An expression converted by MathJax, plain or not (the tests compare the
// plain ones written without it with this).
export function convertTexWithMathJax(tex, display) {
    const e = mathEngine();
    const item = compile(tex, display);
    item.convert(e.document, STATE.LAST);
    const svgNode = item.typesetRoot ? e.adaptor.firstChild(item.typesetRoot) : null;
    const svg = svgNode ? e.adaptor.outerHTML(svgNode) : '';
    const match = /data-mjx-error="([^"]*)"/.exec(svg);
    return {
        root: item.root, svg, shown: svgNode ? shownDrawing(e.adaptor, svgNode) : '', error: match ? match[1] || 'error' : '',
    };
}

let mathmlWrites = 0;

// How many MathML texts have been written so far (for tests).
export function mathmlWriteCount() {
    return mathmlWrites;
}

// MathJax's MathML serialisation of a converted expression's tree (with
// namespace and the display attribute).
export function serializeMathml(root) {
    mathmlWrites++;
    return mathEngine().visitor.visitTree(root);
}

export function texToSvg(tex, display) {
    const { svg, error } = convertTex(tex, display);
    return { svg, error };
}

export function texToMathml(tex, display) {
    return serializeMathml(compile(tex, display).root);
}

// The style sheet MathJax's SVG output needs in a page.
// The options of the SVG output (for tests: what MathJax writes with
// another font cache).
export function svgOutputOptions() {
    return mathEngine().svg.options;
}

// The TeX input (for tests: what MathJax's own filters give).
export function texInput() {
    return mathEngine().tex;
}

export function mathStyleSheet() {
    const e = mathEngine();
    return e.adaptor.textContent(e.svg.styleSheet(e.document));
}
