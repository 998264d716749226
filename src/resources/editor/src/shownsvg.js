// The drawing of an expression as the page shows it, written from MathJax's
// SVG (its lite tree) with fewer elements for the web engine to make,
// style and lay out, drawn the same. Each element of a shown SVG costs the
// engine about as much as a glyph's path, and MathJax wraps every MathML
// node in a group of its own, most of them with nothing on them but the
// node's name and a place.
//
// - Each glyph's path is written where the glyph is used, as MathJax
//   writes it without a font cache, instead of a <use> of the path in the
//   SVG's <defs>: the web engine builds a copy of the path for every <use>
//   (a tree of its own each), which costs it more to read and lay out than
//   the path data written out, about half of the page's time for a long
//   formula. Drawn the same, it still stands alone when copied from the
//   page.
// - Glyphs and bars (fractions', roots') that follow one another among an
//   element's children, in groups with nothing of their own but a place
//   made of moves and scales, are drawn as one path of glyphs and one of
//   bars, their outlines moved and scaled to where they are drawn (see
//   glyphpaths.js): a row of a formula is two elements instead of one or
//   two for each glyph, and the engine's time to read and lay out a
//   drawing falls by half or more. The glyphs' path keeps their "data-c"
//   (the characters drawn), by which the style sheet strokes glyphs.
// - Any other group with no colour, link or anything else of its own but
//   its place adds nothing to what its children draw but that place, so
//   they take the group's place in the document, in the same order, each
//   with the group's transform as its own when the group has one: only
//   where none of them has a transform of its own already, so that the
//   engine applies the very same transforms to what is not a glyph.
//   The groups the style sheet's rules pick by their node (errors, tables,
//   toggles), and their children and grandchildren, stay where they are.
import { LiteParser } from 'mathjax-full/js/adaptors/lite/Parser.js';
import { attributeText } from './mathjaxspeed.js';
import {
    HERE, barAt, glyphAt, joinsOthers, placeOf, within,
} from './glyphpaths.js';

// Nodes whose groups MathJax's style sheet picks, or picks the children or
// grandchildren of (errors, tables, toggles).
const STYLED_NODES = new Set(['merror', 'mtable', 'maction']);
// What a group may have of its own and still be left out.
const GROUP_OWN = new Set(['data-mml-node', 'data-mjx-texclass', 'transform']);
// Elements that take a left-out group's place as their own.
const PLACEABLE = new Set(['g', 'path', 'rect', 'line', 'text', 'use', 'a']);
// What a bar (a fraction's, a root's) may have.
const BAR_OWN = new Set(['width', 'height', 'x', 'y', 'transform']);

function isElement(node) {
    return node.kind !== '#text' && node.kind !== '#comment';
}

function onlyKeys(object, first, second) {
    const keys = Object.keys(object);
    return keys.length === 2 && keys[0] === first && keys[1] === second;
}

// The glyphs' paths in the SVG's <defs>, by id.
function glyphsOf(node, glyphs = new Map()) {
    if (!isElement(node)) return glyphs;
    if (node.kind === 'defs' && Object.keys(node.attributes).length === 0) {
        for (const path of node.children) {
            if (path.kind === 'path' && path.children.length === 0 && onlyKeys(path.attributes, 'id', 'd')) {
                glyphs.set(path.attributes.id, path);
            }
        }
    }
    for (const child of node.children) glyphsOf(child, glyphs);
    return glyphs;
}

// Whether the style sheet picks this element's children or grandchildren
// by it: those of styled nodes' groups, and of a table's own <svg>.
function picks(node) {
    return node.kind === 'svg' ? 'data-table' in node.attributes
        : STYLED_NODES.has(node.attributes['data-mml-node']);
}

// Whether each element in this one can take a place of its own.
function placeable(node) {
    return node.children.every((child) => !isElement(child) || child.kind === 'defs'
        || PLACEABLE.has(child.kind) && !('transform' in child.attributes));
}

class ShownWriter {
    constructor(adaptor, glyphs) {
        this.adaptor = adaptor;
        this.parser = adaptor.parser;
        this.glyphs = glyphs;
        this.joining = new Map();
    }

    // Writes the node into `parts`. `inside`: the element this one is in
    // once left-out groups are gone ({ picks, inside }); `place`: the
    // transform a left-out group hands on.
    write(node, inside, place, parts, run) {
        if (this.joins(node, inside)) {
            const at = place ? placeOf(place) : HERE;
            if (at) {
                this.add(node, at, run);
                return;
            }
        }
        run.flush(this.parser, parts);
        const kind = node.kind;
        if (kind === '#text') {
            parts.push(this.parser.protectHTML(node.value));
            return;
        }
        if (kind === '#comment') {
            parts.push(node.value);
            return;
        }
        const attributes = node.attributes;
        if (kind === 'defs' && Object.keys(attributes).length === 0) return;
        if (hasOwnProperty.call(LiteParser.PCDATA, kind)) {
            parts.push(this.parser.serialize(this.adaptor, node));
            return;
        }
        if (kind === 'g' && this.leftOut(node, inside, place)) {
            const handed = place || attributes.transform || '';
            for (const child of node.children) this.write(child, inside, handed, parts, run);
            return;
        }
        const glyph = this.glyph(node);
        let tag = glyph;
        if (glyph === null) {
            tag = '<' + kind;
            for (const name of Object.keys(attributes)) tag += attributeText(this.parser, name, attributes[name]);
        }
        if (place) tag += attributeText(this.parser, 'transform', place);
        if (glyph !== null) {
            parts.push(tag + '></path>');
            return;
        }
        parts.push(tag + '>');
        if (LiteParser.SELF_CLOSING[kind]) return;
        const self = { picks: picks(node), inside };
        const own = new Run();
        for (const child of node.children) this.write(child, self, '', parts, own);
        own.flush(this.parser, parts);
        parts.push('</' + kind + '>');
    }

    // Whether the node is drawn within a run: a glyph, a bar, or a group
    // that could be left out with nothing else in it, all placed by moves
    // and scales alone; not where the style sheet looks.
    joins(node, inside) {
        let known = this.joining.get(node);
        if (known === undefined) {
            known = this.canJoin(node, inside);
            this.joining.set(node, known);
        }
        return known;
    }

    canJoin(node, inside) {
        if (!isElement(node) || inside && (inside.picks || inside.inside && inside.inside.picks)) return false;
        const attributes = node.attributes;
        if (placeOf(attributes.transform) === null) return false;
        if (node.kind === 'use') {
            const path = this.glyphPath(node);
            return path !== undefined && Object.keys(attributes).length === (2 + ('transform' in attributes))
                && joinsOthers(path.attributes.d);
        }
        if (node.kind === 'rect') {
            return node.children.length === 0 && Object.keys(attributes).every((name) => BAR_OWN.has(name)
                && (name === 'transform' || barSize(attributes[name], name) !== null));
        }
        if (node.kind !== 'g' || !('data-mml-node' in attributes) || STYLED_NODES.has(attributes['data-mml-node'])) {
            return false;
        }
        if (!Object.keys(attributes).every((name) => GROUP_OWN.has(name))) return false;
        const self = { picks: false, inside };
        return node.children.every((child) => this.joins(child, self));
    }

    // Adds a node that joins a run, at the place it is drawn in.
    add(node, place, run) {
        const at = within(place, placeOf(node.attributes.transform));
        if (node.kind === 'g') {
            for (const child of node.children) this.add(child, at, run);
        } else if (node.kind === 'use') {
            run.addGlyph(node.attributes['data-c'], glyphAt(this.glyphPath(node).attributes.d, at));
        } else {
            const size = (name) => barSize(node.attributes[name], name) ?? 0;
            run.addBar(barAt(size('x'), size('y'), size('width'), size('height'), at));
        }
    }

    // The path in <defs> that a <use> of a glyph draws, or undefined.
    glyphPath(node) {
        if (node.kind !== 'use' || node.children.length) return undefined;
        const names = Object.keys(node.attributes);
        if (names[0] !== 'data-c' || names[1] !== 'xlink:href') return undefined;
        const href = node.attributes['xlink:href'];
        return typeof href === 'string' && href[0] === '#' ? this.glyphs.get(href.slice(1)) : undefined;
    }

    leftOut(node, inside, place) {
        const attributes = node.attributes;
        const names = Object.keys(attributes);
        if (!('data-mml-node' in attributes) || STYLED_NODES.has(attributes['data-mml-node'])) return false;
        if (!names.every((name) => GROUP_OWN.has(name))) return false;
        if (place && 'transform' in attributes) return false;
        if (inside && (inside.picks || inside.inside && inside.inside.picks)) return false;
        return !(place || attributes.transform) || placeable(node);
    }

    // A <use> of a glyph as the glyph's path (its start tag, attributes and
    // all), or null.
    glyph(node) {
        const path = this.glyphPath(node);
        if (!path) return null;
        const attributes = node.attributes;
        const names = Object.keys(attributes);
        let out = '<path' + attributeText(this.parser, 'data-c', attributes['data-c'])
            + attributeText(this.parser, 'd', path.attributes.d);
        for (const name of names.slice(2)) out += attributeText(this.parser, name, attributes[name]);
        return out;
    }
}

const hasOwnProperty = Object.prototype.hasOwnProperty;

// A bar's place or size as a number (no size below zero), or null.
function barSize(value, name) {
    const number = typeof value === 'string' && value.trim() ? Number(value) : NaN;
    return Number.isFinite(number) && (number >= 0 || name === 'x' || name === 'y') ? number : null;
}

// The glyphs and bars met one after another among an element's children,
// drawn as one path of glyphs and one of bars (the style sheet strokes
// glyphs, which it finds by their "data-c", and not bars). All of them
// take the element's colour, so drawing them in one go does not change
// what shows where they overlap.
class Run {
    constructor() {
        this.codes = [];
        this.glyphs = '';
        this.bars = '';
    }

    addGlyph(code, path) {
        this.codes.push(code);
        this.glyphs += path;
    }

    addBar(path) {
        this.bars += path;
    }

    flush(parser, parts) {
        // Path data written here holds numbers and letters only.
        if (this.glyphs) {
            parts.push('<path' + attributeText(parser, 'data-c', this.codes.join(' ')) + ' d="' + this.glyphs + '"></path>');
        }
        if (this.bars) parts.push('<path d="' + this.bars + '"></path>');
        this.codes = [];
        this.glyphs = '';
        this.bars = '';
    }
}

// What the page shows of an SVG that MathJax made (the lite adaptor's
// node), as text. Its parts are joined once at the end: appended one to
// another, the text of a long formula would be kept as a tree of tens of
// thousands of pieces (as its conversion is remembered) until first read.
export function shownDrawing(adaptor, svg) {
    const parts = [];
    const run = new Run();
    const writer = new ShownWriter(adaptor, glyphsOf(svg));
    writer.write(svg, null, '', parts, run);
    run.flush(writer.parser, parts);
    return parts.join('');
}
