// What the page shows of an expression draws what MathJax draws without a
// font cache: the same outlines at the same places (to a tenth of the
// font's unit), glyphs still among glyphs (which the style sheet strokes)
// and bars among the unstroked shapes, in the same colours and order, with
// far fewer elements; and the SVG handed out stands alone.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { convertTex, svgOutputOptions } from '../src/math.js';
import { shownDrawing } from '../src/shownsvg.js';
import { HERE, glyphAt, keptOutlineCount } from '../src/glyphpaths.js';
import { parseXml } from '../src/xml.js';
import { expressions } from './texcorpus.mjs';
import '../bench/cases.js';

// How far a shown point may be from MathJax's, in the font's units.
const CLOSE = 0.11;
const STYLED = new Set(['merror', 'mtable', 'maction']);
const PLAIN_GROUP = new Set(['data-mml-node', 'data-mjx-texclass', 'transform']);
const GEOMETRY = new Set(['d', 'x', 'y', 'width', 'height', 'transform', 'data-c']);

// An SVG transform list as a matrix [a, b, c, d, e, f].
function matrixOf(transform) {
    let m = [1, 0, 0, 1, 0, 0];
    for (const [, name, args] of String(transform || '').matchAll(/(\w+)\s*\(([^)]*)\)/g)) {
        const v = args.split(/[\s,]+/).filter(Boolean).map(Number);
        const step = {
            translate: [1, 0, 0, 1, v[0], v[1] ?? 0],
            scale: [v[0], 0, 0, v[1] ?? v[0], 0, 0],
            matrix: v,
            rotate: [Math.cos(v[0] * Math.PI / 180), Math.sin(v[0] * Math.PI / 180),
                -Math.sin(v[0] * Math.PI / 180), Math.cos(v[0] * Math.PI / 180), 0, 0],
        }[name];
        assert.ok(step, `transform ${name}`);
        m = times(m, step);
    }
    return m;
}

function times([a, b, c, d, e, f], [g, h, i, j, k, l]) {
    return [a * g + c * h, b * g + d * h, a * i + c * j, b * i + d * j, a * k + c * l + e, b * k + d * l + f];
}

const apply = (m, [x, y]) => [m[0] * x + m[2] * y + m[4], m[1] * x + m[3] * y + m[5]];

// Path data as its parts, each the commands (upper case) and the absolute
// points they name, ends and control points alike.
function parts(d) {
    const tokens = d.match(/[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g) || [];
    const count = { M: 2, L: 2, H: 1, V: 1, Q: 4, T: 2, C: 6, S: 4, Z: 0 };
    const found = [];
    let part = null;
    let x = 0;
    let y = 0;
    let start = [0, 0];
    let command = '';
    for (let i = 0; i < tokens.length;) {
        if (/[A-Za-z]/.test(tokens[i])) command = tokens[i++];
        const upper = command.toUpperCase();
        const relative = command !== upper;
        if (upper === 'Z') {
            part.commands += 'Z';
            [x, y] = start;
            continue;
        }
        const v = tokens.slice(i, i += count[upper]).map(Number);
        if (upper === 'M') {
            part = { commands: '', points: [] };
            found.push(part);
        }
        part.commands += upper;
        if (upper === 'H') x = v[0] + (relative ? x : 0);
        else if (upper === 'V') y = v[0] + (relative ? y : 0);
        if (upper === 'H' || upper === 'V') part.points.push([x, y]);
        else {
            const [fromX, fromY] = [x, y];
            for (let k = 0; k < v.length; k += 2) part.points.push([v[k] + (relative ? fromX : 0), v[k + 1] + (relative ? fromY : 0)]);
            [x, y] = part.points[part.points.length - 1];
        }
        if (upper === 'M') {
            start = [x, y];
            command = relative ? 'l' : 'L';
        }
    }
    return found;
}

function own(node) {
    return Object.fromEntries(Object.entries(node.attrs).filter(([name]) => !GEOMETRY.has(name)));
}

// What a drawing draws, by where: for each styled element around it (its
// own attributes) and each kind (glyphs, other shapes, other elements), the
// list in order of outlines at their places, or of elements with theirs.
function drawn(svg) {
    const lists = new Map();
    const add = (context, kind, item) => {
        const key = JSON.stringify([context, kind]);
        if (!lists.has(key)) lists.set(key, []);
        lists.get(key).push(item);
    };
    const outline = (context, kind, m, part) => add(context, kind,
        { commands: part.commands, points: part.points.map((p) => apply(m, p)) });
    let elements = 0;
    const walk = (node, m, context) => {
        if (node.name === undefined) {
            if (node.text.trim()) add(context, '#text', node.text);
            return;
        }
        ++elements;
        const at = times(m, matrixOf(node.attrs.transform));
        const names = Object.keys(node.attrs);
        if (node.name === 'path') {
            for (const part of parts(node.attrs.d)) outline(context, 'data-c' in node.attrs ? 'glyph' : 'shape', at, part);
            if (Object.keys(own(node)).length) add(context, 'attributes', own(node));
        } else if (node.name === 'rect' && names.every((name) => GEOMETRY.has(name))) {
            const [x, y, w, h] = ['x', 'y', 'width', 'height'].map((name) => Number(node.attrs[name] || 0));
            outline(context, 'shape', at, { commands: 'MVHVZ', points: [[x, y], [x, y + h], [x + w, y + h], [x + w, y]] });
        } else if (node.name === 'g' && names.every((name) => PLAIN_GROUP.has(name))
            && !STYLED.has(node.attrs['data-mml-node'])) {
            for (const child of node.children) walk(child, at, context);
        } else {
            add(context, node.name, { own: own(node), at: at.map((v) => Math.round(v * 10) / 10) });
            const inner = [...context, [node.name, own(node)]];
            for (const child of node.children) walk(child, at, inner);
        }
    };
    walk(svg, [1, 0, 0, 1, 0, 0], []);
    return { lists, elements };
}

function assertDrawsTheSame(shown, theirs, tex) {
    assert.deepEqual([...shown.lists.keys()], [...theirs.lists.keys()], `${tex}: what is drawn where`);
    for (const [key, ours] of shown.lists) {
        const expected = theirs.lists.get(key);
        assert.equal(ours.length, expected.length, `${tex}: ${key}`);
        ours.forEach((item, index) => {
            const other = expected[index];
            if (!item.points) {
                assert.deepEqual(item, other, `${tex}: ${key}`);
                return;
            }
            assert.equal(item.commands, other.commands, `${tex}: ${key} ${index}`);
            item.points.forEach(([x, y], k) => {
                const [ox, oy] = other.points[k];
                assert.ok(Math.abs(x - ox) <= CLOSE && Math.abs(y - oy) <= CLOSE,
                    `${tex}: ${key} ${index} point ${k}: ${x},${y} against ${ox},${oy}`);
            });
        });
    }
}

// Every #id an SVG refers to, and every id it defines.
function references(svg) {
    return {
        used: [...svg.matchAll(/href="#([^"]*)"/g)].map((m) => m[1]),
        defined: new Set([...svg.matchAll(/ id="([^"]*)"/g)].map((m) => m[1])),
    };
}

const rootOf = (svg) => parseXml(svg.replace(' xmlns:xlink="http://www.w3.org/1999/xlink"', '')).children[0];

test('the page shows the drawing MathJax writes without a font cache, in fewer elements, and hands out SVGs that stand alone', () => {
    const options = svgOutputOptions();
    let ourElements = 0;
    let theirElements = 0;
    const table = globalThis.renderBenchCases[1].make(1, 3).match(/\$[^$]*\$/g).map((cell) => cell.slice(1, -1));
    for (const [index, tex] of [...expressions(), ...table].entries()) {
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
        const shown = drawn(rootOf(ours.shown));
        const theirs = drawn(rootOf(uncached.svg));
        assertDrawsTheSame(shown, theirs, tex);
        ourElements += shown.elements;
        theirElements += theirs.elements;
        assert.deepEqual(references(ours.shown).used, [], `shown: ${tex}`);
        const { used, defined } = references(ours.svg);
        for (const id of used) assert.ok(defined.has(id), `${tex}: #${id} is defined in the SVG itself`);
    }
    assert.ok(ourElements * 3 < theirElements, `the shown drawings have far fewer elements (${ourElements} of ${theirElements})`);
});

// The shown drawing of an SVG given as text.
function shownOf(svg) {
    const adaptor = liteAdaptor();
    return shownDrawing(adaptor, adaptor.firstChild(adaptor.body(adaptor.parse(svg, 'text/html'))));
}

// A glyph drawn clockwise (as the font's are) and one the other way round.
const GLYPHS = '<defs><path id="c" d="M0 0V10H10V0Z"></path><path id="a" d="M0 0H10V10H0Z"></path></defs>';
const use = (id, code, more = '') => `<use data-c="${code}" xlink:href="#${id}"${more}></use>`;

test('the shown drawing keeps what the style sheet picks, and draws glyphs and bars in a row as one path each', () => {
    const shown = (tex) => convertTex(tex, true).shown;
    // An error's children are coloured by the style sheet as its children.
    assert.match(shown('\\frac{a}'), /<g data-mml-node="merror"[^>]*><rect data-background="true"/);
    // A table's rows and cells, and the lines drawn between them.
    const array = shown('\\begin{array}{|c|c|}\\hline a & b \\\\ \\hline\\end{array}');
    assert.match(array, /<g data-mml-node="mtable"><g data-mml-node="mtr"/);
    assert.match(array, /<line data-line="v"/);
    // Groups with a colour or a link of their own stay, their glyphs in them.
    assert.match(shown('\\color{red}{x}'), /<g data-mml-node="mstyle" fill="red" stroke="red"><path data-c="1D465" d="M/);
    assert.match(shown('\\href{https://a.example/}{x}'), /<a href="https:\/\/a\.example\/"><rect data-hitbox="true"/);
    // A formula of a table's cell: the group for the colour and the flip,
    // its glyphs as one path and the fraction's bar as another.
    const cell = shown('a_{1} = \\frac{2}{3}');
    assert.deepEqual(cell.match(/<[a-z]+/g), ['<svg', '<g', '<path', '<path']);
    assert.match(cell, /<path data-c="1D44E 31 3D 32 33" d="M[^"]*z"><\/path><path d="M[-\d. ]+v[-\d.]+h[-\d.]+v[-\d.]+z"><\/path>/);

    // Glyphs and bars are placed by the groups' moves and scales; a glyph
    // that goes the other way round, or is turned, keeps its own path.
    assert.equal(shownOf(`<svg>${GLYPHS}<g data-mml-node="mi" transform="translate(5,1) scale(2)">${use('c', '41')}`
        + '<rect width="3" height="1" y="-1"></rect></g></svg>'),
    '<svg><path data-c="41" d="M5 1v20h20v-20z"></path><path d="M5 -1v2h6v-2z"></path></svg>');
    assert.equal(shownOf(`<svg>${GLYPHS}${use('c', '41')}${use('a', '42')}${use('c', '43', ' transform="rotate(90)"')}</svg>`),
        '<svg><path data-c="41" d="M0 0v10h10v-10z"></path><path data-c="42" d="M0 0H10V10H0Z"></path>'
        + '<path data-c="43" d="M0 0V10H10V0Z" transform="rotate(90)"></path></svg>');
    // Runs end where something else is drawn, so the order stays.
    assert.equal(shownOf(`<svg>${GLYPHS}${use('c', '41')}<g data-mml-node="mstyle" fill="red">${use('c', '42')}</g>`
        + `${use('c', '43', ' transform="translate(20,0)"')}</svg>`),
    '<svg><path data-c="41" d="M0 0v10h10v-10z"></path><g data-mml-node="mstyle" fill="red">'
        + '<path data-c="42" d="M0 0v10h10v-10z"></path></g><path data-c="43" d="M20 0v10h10v-10z"></path></svg>');
    assert.equal(shownOf('<svg><g data-mml-node="mi" transform="scale(2)"><svg x="1"></svg></g></svg>'),
        '<svg><g data-mml-node="mi" transform="scale(2)"><svg x="1"></svg></g></svg>', 'an <svg> takes no place');
    assert.equal(shownOf('<svg><g data-mml-node="mi"><svg x="1"></svg></g></svg>'), '<svg><svg x="1"></svg></svg>');
    // Elements that are not glyphs keep their transforms as they were.
    const nested = '<svg><g data-mml-node="mrow" transform="translate(1,0)"><g data-mml-node="mi" transform="scale(2)">'
        + '<path d="M0 0" transform="translate(3,0)"></path></g></g></svg>';
    assert.equal(shownOf(nested), nested, 'transforms are never made one');
    // Where the style sheet looks (a table's rows and their children), even
    // glyphs stay as they are; in the cells' children they join again.
    assert.equal(shownOf(`<svg>${GLYPHS}<g data-mml-node="mtable"><g data-mml-node="mtr">${use('c', '41')}`
        + `<g data-mml-node="mtd">${use('c', '42')}<g data-mml-node="mi">${use('c', '43')}</g></g></g></g></svg>`),
    '<svg><g data-mml-node="mtable"><g data-mml-node="mtr"><path data-c="41" d="M0 0V10H10V0Z"></path>'
        + '<g data-mml-node="mtd"><path data-c="42 43" d="M0 0v10h10v-10zM0 0v10h10v-10z"></path>'
        + '</g></g></g></svg>');
});

test('glyphs stretched to any height keep a bounded number of outlines', () => {
    const glyph = 'M0 0V10H10V0Z';
    const first = glyphAt(glyph, { ...HERE, sy: 1.5 });
    for (let k = 1; k <= 10000; ++k) glyphAt(glyph, { ...HERE, sy: 1 + k / 1000 });
    assert.ok(keptOutlineCount() <= 4000, `${keptOutlineCount()} outlines kept`);
    assert.equal(glyphAt(glyph, { ...HERE, sy: 1.5 }), first, 'an outline made again is the same');
    assert.equal(first, 'M0 0v15h10v-15z');
});
