// The drawing of an expression as the page shows it: MathJax's SVG with
// fewer elements for the web engine to make, style and lay out, drawn the
// same. Each element of a shown SVG costs the engine about as much as a
// glyph's path, and MathJax wraps every MathML node in a group of its own,
// most of them with nothing on them but the node's name.

const GLYPH_DEFINITION = /<path id="([^"]*)" d="([^"]*)"><\/path>/g;
const DEFINITIONS = /<defs>([^]*?)<\/defs>/g;
const GLYPH_USE = /<use data-c="([^"]*)" xlink:href="#([^"]*)"([^>]*)><\/use>/g;

// The SVG with each glyph's path written where the glyph is used, as
// MathJax writes it without a font cache, instead of a <use> of the path
// in its <defs>: the web engine builds a copy of the path for every <use>
// (a tree of its own each), which costs it more to read and lay out than
// the path data written out, about half of the page's time for a long
// formula. Drawn the same, it still stands alone when copied from the page.
export function glyphsWrittenOut(svg) {
    if (svg.indexOf('<defs>') < 0) return svg;
    const glyphs = new Map();
    const rest = svg.replace(DEFINITIONS, (_all, inner) => {
        inner.replace(GLYPH_DEFINITION, (_path, id, d) => {
            glyphs.set(id, d);
            return '';
        });
        return '';
    });
    return rest.replace(GLYPH_USE, (use, c, id, more) => {
        const d = glyphs.get(id);
        return d === undefined ? use : `<path data-c="${c}" d="${d}"${more}></path>`;
    });
}

// A tag as MathJax's writer gives it: every attribute value in double
// quotes, and no value holds one.
const TAG = /<(\/?)([A-Za-z][^\s/>]*)((?:\s+[^\s=/>]+="[^"]*")*)\s*(\/?)>/g;
// A group with nothing on it but its MathML node's name (and TeX class).
const PLAIN_GROUP = /^ data-mml-node="([^"]*)"(?: data-mjx-texclass="[^"]*")?$/;
// Nodes whose groups MathJax's style sheet picks, or picks the children
// of (errors, tables, toggles): these and their children keep their place.
const STYLED_NODES = new Set(['merror', 'mtable', 'maction']);
// Elements written without an end tag (HTML in a foreignObject).
const VOID_ELEMENTS = new Set(['area', 'base', 'br', 'col', 'command', 'embed', 'hr', 'img', 'input', 'keygen',
    'link', 'menuitem', 'meta', 'param', 'source', 'track', 'wbr']);

// Whether the children of an element with this tag and these attributes
// keep their groups: those of styled nodes, and of a table's own <svg>.
function holdsItsChildren(name, attributes) {
    if (name === 'svg') return / data-table="/.test(attributes);
    const node = / data-mml-node="([^"]*)"/.exec(attributes);
    return !!node && STYLED_NODES.has(node[1]);
}

// The SVG without its plain groups: a group with no transform, colour or
// anything else of its own adds nothing to what its children draw, so they
// take its place, in the same order. The style sheet's rules that name
// groups by their node (errors, tables, toggles) still find theirs. An SVG
// this cannot read as MathJax writes it is given back as it is.
export function withoutPlainGroups(svg) {
    if (svg.indexOf('<g data-mml-node=') < 0) return svg;
    const open = []; // for each open element: [name, dropped, holds its children]
    let out = '';
    let last = 0;
    let match;
    TAG.lastIndex = 0;
    while ((match = TAG.exec(svg)) !== null) {
        const [tag, closing, name, attributes, selfClosing] = match;
        let keep = true;
        if (closing) {
            const element = open.pop();
            if (!element || element[0] !== name) return svg;
            keep = !element[1];
        } else if (!selfClosing && !VOID_ELEMENTS.has(name)) {
            const parent = open[open.length - 1];
            const plain = name === 'g' && !(parent && parent[2]) && PLAIN_GROUP.exec(attributes);
            const dropped = !!plain && !STYLED_NODES.has(plain[1]);
            open.push([name, dropped, holdsItsChildren(name, attributes)]);
            keep = !dropped;
        }
        if (!keep) {
            out += svg.slice(last, match.index);
            last = TAG.lastIndex;
        }
    }
    if (open.length) return svg;
    return last === 0 ? svg : out + svg.slice(last);
}

// What the page shows of a converted expression's SVG.
export function shownDrawing(svg) {
    return withoutPlainGroups(glyphsWrittenOut(svg));
}
