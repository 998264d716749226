// Inline expressions of plain numbers and words, as most cells of a
// recognised table hold ("\( 1{,}234.5 \)", "\( -12 \)", "\( \text{Oslo} \)"),
// written without MathJax's parser and layout: their MathML, their SVG and
// the drawing the page shows (see shownsvg.js), each the very text MathJax
// writes for them. MathJax takes most of a table of numbers' render in the
// web engine, nearly all of it laying out and writing each cell's drawing;
// for glyphs set side by side that is a sum of the font's widths.
//
// Plain, read as MathJax's TeX input reads it, with spaces anywhere between:
// - numbers as its digit pattern takes them (digits, "{,}" between groups
//   of three, a decimal point), each an <mn>;
// - "-" or "+" before the first number, an <mo> that stands as an ordinary
//   symbol there (no space around it);
// - a comma between two numbers, an <mo> of punctuation: a thin space
//   follows it;
// - \text{} of letters and digits, an <mtext>.
// Every glyph is of the font's normal letters and drawn as one outline
// that joins the others in the shown drawing. Anything else is MathJax's.
import { HERE, glyphAt, joinsOthers, placeOf, within } from './glyphpaths.js';

const MATHML = '<math xmlns="http://www.w3.org/1998/Math/MathML">';
const SVG_NS = 'http://www.w3.org/2000/svg';
const XLINK_NS = 'http://www.w3.org/1999/xlink';
const DRAWING = '<g stroke="currentColor" fill="currentColor" stroke-width="0" transform="scale(1,-1)">';
const VARIANT = 'normal';
// The thin space after punctuation, in em.
const THIN_SPACE = 3 / 18;
const TEXT = /\\text\{([A-Za-z0-9]+)\}/y;
const SIGNS = { '-': '\u2212', '+': '+' };

function isSpace(ch) {
    return ch === ' ' || ch === '\t' || ch === '\n';
}

// The parts of a plain expression in order, [{ kind, text }], or null.
// `digits`: the TeX input's pattern of a number (anchored at the start).
export function plainParts(tex, digits) {
    const parts = [];
    let i = 0;
    const skipSpaces = () => {
        while (i < tex.length && isSpace(tex[i])) i++;
    };
    skipSpaces();
    while (i < tex.length) {
        const ch = tex[i];
        const last = parts[parts.length - 1];
        const number = ch === '\\' ? null : digits.exec(tex.slice(i));
        TEXT.lastIndex = i;
        const text = ch === '\\' ? TEXT.exec(tex) : null;
        if (number) {
            parts.push({ kind: 'mn', text: number[0].replace(/[{}]/g, '') });
            i += number[0].length;
        } else if (text) {
            parts.push({ kind: 'mtext', text: text[1] });
            i += text[0].length;
        } else if (SIGNS[ch] && parts.length === 0) {
            parts.push({ kind: 'mo', text: SIGNS[ch], sign: true });
            i++;
        } else if (ch === ',' && last && last.kind === 'mn') {
            parts.push({ kind: 'mo', text: ',', punctuation: true });
            i++;
        } else {
            return null;
        }
        skipSpaces();
    }
    for (let k = 0; k < parts.length; ++k) {
        const next = parts[k + 1];
        if (parts[k].kind === 'mo' && !(next && next.kind === 'mn')) return null;
    }
    return parts.length ? parts : null;
}

// A number written with its decimals, the zeros at their end dropped (and
// the point, with none left).
function trimmed(written) {
    let end = written.length;
    while (written[end - 1] === '0') end--;
    if (written[end - 1] === '.') end--;
    return written.slice(0, end);
}

// MathJax's way of writing a length in em as ex.
function ex(m, xHeight) {
    const value = m / xHeight;
    return Math.abs(value) < 0.001 ? '0' : trimmed(value.toFixed(3)) + 'ex';
}

// MathJax's way of writing a number of the drawing's units.
function fixed(m) {
    return Math.abs(m) < 0.0006 ? '0' : trimmed(m.toFixed(1));
}

// A token's text as MathJax's MathML writer gives it: characters past
// ASCII as references (the plain MathML has them as they are).
function mathmlText(text) {
    return text.replace(/[^\x20-\x7e]/g, (c) => '&#x' + c.codePointAt(0).toString(16).toUpperCase() + ';');
}

// The glyphs of the font's normal letters by code point, as a drawing uses
// them: { code (hexadecimal, as "data-c" has it), path, h, d, w }, or null
// for one that is not drawn as a plain outline that joins others.
const glyphsByFont = new WeakMap();

function glyphOf(font, code) {
    let glyphs = glyphsByFont.get(font);
    if (!glyphs) glyphsByFont.set(font, glyphs = new Map());
    let glyph = glyphs.get(code);
    if (glyph === undefined) {
        const data = font.getChar(VARIANT, code);
        const path = data && data[3] && data[3].p && !('c' in data[3]) ? 'M' + data[3].p + 'Z' : '';
        glyph = path && joinsOthers(path)
            ? { code: code.toString(16).toUpperCase(), path, h: data[0], d: data[1], w: data[2] } : null;
        glyphs.set(code, glyph);
    }
    return glyph;
}

function glyphsOf(text, font) {
    const glyphs = [];
    for (const c of text) {
        const glyph = glyphOf(font, c.codePointAt(0));
        if (!glyph) return null;
        glyphs.push(glyph);
    }
    return glyphs;
}

// The conversion of a plain expression, as math.js gives one ({ svg, shown,
// error }, with the MathML texts formats.js writes from MathJax's: mathml
// and cleanMathml), or null for one that is not plain. `engine`: the SVG
// output's font, its font cache (each drawing takes the next number for
// the ids of its glyphs, as MathJax's own do), the digit pattern and the
// pixels of an em MathJax is told of (a drawing is at least a pixel wide
// and high).
export function plainConversion(tex, {
    font, fontCache, digits, emPixels,
}) {
    const parts = plainParts(tex, digits);
    if (!parts) return null;
    // The parts laid out as MathJax lays out a row: each with the space
    // before it, its glyphs side by side; the row as high and as deep as
    // its highest and deepest glyph.
    let x = 0;
    let w = 0;
    let h = -Infinity;
    let d = -Infinity;
    let previous = null;
    for (const part of parts) {
        part.glyphs = glyphsOf(part.text, font);
        if (!part.glyphs) return null;
        const space = previous && previous.punctuation ? THIN_SPACE : 0;
        let width = 0;
        let height = -Infinity;
        let depth = -Infinity;
        part.places = [];
        for (const glyph of part.glyphs) {
            part.places.push(width);
            width += glyph.w;
            if (glyph.h > height) height = glyph.h;
            if (glyph.d > depth) depth = glyph.d;
        }
        part.x = x + space;
        x += space + width;
        w += width + space;
        if (height > h) h = height;
        if (depth > d) d = depth;
        previous = part;
    }
    const pixel = emPixels / 1000;
    const W = Math.max(w, pixel);
    const H = Math.max(h + d, pixel);
    const xHeight = font.params.x_height;
    const svgTag = `<svg style="vertical-align: ${ex(-d, xHeight)};" xmlns="${SVG_NS}" width="${ex(W, xHeight)}"`
        + ` height="${ex(H, xHeight)}" role="img" focusable="false"`
        + ` viewBox="0 ${fixed(-h * 1000)} ${fixed(W * 1000)} ${fixed(H * 1000)}" xmlns:xlink="${XLINK_NS}">`;

    fontCache.useLocalID(null);
    const prefix = 'MJX-' + fontCache.localID + (font.getVariant(VARIANT).cacheID || '') + '-';
    fontCache.clearLocalID();
    const defined = new Set();
    let defs = '';
    let groups = '';
    let mathml = MATHML;
    let cleanMathml = MATHML;
    let codes = '';
    let outlines = '';
    for (const part of parts) {
        const partAt = part.x ? `translate(${fixed(part.x * 1000)},0)` : undefined;
        groups += `<g data-mml-node="${part.kind}"` + (partAt ? ` transform="${partAt}">` : '>');
        mathml += `<${part.kind}>${mathmlText(part.text)}</${part.kind}>`;
        cleanMathml += `<${part.kind}>${part.text}</${part.kind}>`;
        const placed = within(HERE, placeOf(partAt));
        part.glyphs.forEach((glyph, k) => {
            if (!defined.has(glyph.code)) {
                defined.add(glyph.code);
                defs += `<path id="${prefix}${glyph.code}" d="${glyph.path}"></path>`;
            }
            const glyphAtPlace = part.places[k] ? `translate(${fixed(part.places[k] * 1000)},0)` : undefined;
            groups += `<use data-c="${glyph.code}" xlink:href="#${prefix}${glyph.code}"`
                + (glyphAtPlace ? ` transform="${glyphAtPlace}"></use>` : '></use>');
            codes += (codes ? ' ' : '') + glyph.code;
            outlines += glyphAt(glyph.path, within(placed, placeOf(glyphAtPlace)));
        });
        groups += '</g>';
    }
    return {
        svg: `${svgTag}<defs>${defs}</defs>${DRAWING}<g data-mml-node="math">${groups}</g></g></svg>`,
        shown: `${svgTag}${DRAWING}<path data-c="${codes}" d="${outlines}"></path></g></svg>`,
        mathml: mathml + '</math>',
        cleanMathml: cleanMathml + '</math>',
        error: '',
    };
}
