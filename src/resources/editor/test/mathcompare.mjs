// Reading AsciiMath back with MathJax's own AsciiMath input, and comparing two
// MathML trees as mathematics: the same tokens (kind and text) in the same
// structure. Layout that carries no meaning is set aside on both sides:
// grouping rows, spaces, phantoms, colours, invisible operators, the
// placement of limits (under/over versus sub/sup), and the few characters that
// TeX and AsciiMath write differently for one symbol.
import { mathjax } from 'mathjax-full/js/mathjax.js';
import { AsciiMath } from 'mathjax-full/js/input/asciimath.js';
import { liteAdaptor } from 'mathjax-full/js/adaptors/liteAdaptor.js';
import { RegisterHTMLHandler } from 'mathjax-full/js/handlers/html.js';
import { SerializedMmlVisitor } from 'mathjax-full/js/core/MmlTree/SerializedMmlVisitor.js';
import { STATE } from 'mathjax-full/js/core/MathItem.js';
import { parseXml, childElements, textContent } from '../src/xml.js';

let reader = null;

// The MathML that MathJax's AsciiMath input makes of the text.
export function asciiMathToMathml(text) {
    if (!reader) {
        const adaptor = liteAdaptor();
        RegisterHTMLHandler(adaptor);
        reader = {
            document: mathjax.document('', { InputJax: new AsciiMath({}) }),
            visitor: new SerializedMmlVisitor(),
        };
    }
    const root = reader.document.convert(text, { display: false, end: STATE.CONVERT });
    return reader.visitor.visitTree(root);
}

const SAME_CHARACTER = {
    '\u2212': '-', '⟶': '→', '⟵': '←', '⟷': '↔', '⟹': '⇒', '⟸': '⇐', '⟺': '⇔', '⟼': '↦',
    '\u2329': '⟨', '\u232a': '⟩', '\u3008': '⟨', '\u3009': '⟩', '∣': '|', '…': '...', "'": '′', '·': '⋅', '∶': ':', '\u00a0': ' ',
};

const OVER_ACCENTS = {
    '^': 'hat', 'ˆ': 'hat', '\u0302': 'hat', '¯': 'bar', '‾': 'bar', '―': 'bar', '\u0304': 'bar',
    '→': 'vec', '\u20d7': 'vec', '~': 'tilde', '˜': 'tilde', '∼': 'tilde', '˙': 'dot', '.': 'dot',
    '¨': 'ddot', '..': 'ddot', '⏞': 'obrace', '⏜': 'overarc',
};
const UNDER_ACCENTS = { '_': 'ul', '‾': 'ul', '―': 'ul', '¯': 'ul', '\u0332': 'ul', '⏟': 'ubrace' };
const DOUBLE_STRUCK = { C: 'ℂ', N: 'ℕ', Q: 'ℚ', R: 'ℝ', Z: 'ℤ' };
const SCRIPT_NAMES = { munder: 'msub', mover: 'msup', munderover: 'msubsup' };
const OPEN = new Set(['(', '[', '{', '⟨']);
const CLOSE = new Set([')', ']', '}', '⟩']);

function normalText(text) {
    let out = '';
    for (const ch of text) out += SAME_CHARACTER[ch] ?? ch;
    return out.replace(/″/g, '′′').replace(/‴/g, '′′′').replace(/\s+/g, ' ').trim();
}

function variantOf(v) {
    if (!v || v === 'normal' || v === 'italic') return '';
    if (v === 'bold-italic') return 'bold';
    return v;
}

// Operators that inputs spell with several characters, and the one
// character each stands for.
const SPELLED = { '<=': '≤', '>=': '≥', '!=': '≠', '->': '→', '<-': '←', '=>': '⇒', '<=>': '⇔', ':=': ':=', '...': '...', '..': '¨' };

function token(kind, text, variant) {
    let t = normalText(text);
    if (!t || /^[\u2061-\u2064\u200b]+$/.test(t)) return [];
    let v = kind === 'mo' ? '' : variantOf(variant);
    if (v === 'double-struck' && DOUBLE_STRUCK[t]) { t = DOUBLE_STRUCK[t]; v = ''; }
    // Text is text, whatever its characters: an operator read back as text
    // is other mathematics.
    if (kind === 'mtext') return [{ k: /^[A-Za-z]$/.test(t) ? 'text' : 'quoted', t, v }];
    if (kind === 'mn') return [{ k: 'mn', t, v }];
    if (/^[A-Za-z]$/.test(t)) return [{ k: 'mi', t, v }];
    // A name of several letters is a name, as an operator, an identifier or
    // text alike (AsciiMath knows only some names).
    if (Array.from(t).length > 1 && /[A-Za-z]/.test(t)) return [{ k: 'text', t, v }];
    // An operator of several symbols is those symbols one after another.
    if (kind === 'mo' && SPELLED[t]) t = SPELLED[t];
    if (kind === 'mo' && Array.from(t).length > 1 && !SPELLED[t]) return Array.from(t).map((c) => ({ k: 'sym', t: c, v: '' }));
    return [{ k: 'sym', t, v }];
}

function items(node, variant) {
    const kids = childElements(node);
    const v = node.attrs.mathvariant || variant;
    switch (node.name) {
    case 'math': case 'mrow': case 'mstyle': case 'mpadded': case 'mtd': case 'merror':
        return row(kids.flatMap((k) => items(k, v)));
    case 'semantics':
        return kids.length ? items(kids[0], variant) : [];
    case 'mphantom': case 'mspace': case 'annotation': case 'annotation-xml':
        return [];
    case 'mi': case 'mn': case 'mo': case 'mtext': case 'ms':
        return token(node.name === 'ms' ? 'mtext' : node.name, textContent(node), v);
    case 'menclose':
        return /strike/.test(node.attrs.notation || '')
            ? [{ e: 'cancel', a: [row(kids.flatMap((k) => items(k, variant)))] }]
            : row(kids.flatMap((k) => items(k, variant)));
    case 'mfrac': {
        const [num, den] = kids.map((k) => items(k, variant));
        if (node.attrs.linethickness !== undefined && /^0(\.0*)?([a-z]+)?$/.test(node.attrs.linethickness)) {
            return [table([[num], [den]])];
        }
        return [{ e: 'mfrac', a: [num, den] }];
    }
    case 'msqrt':
        return [{ e: 'msqrt', a: [row(kids.flatMap((k) => items(k, variant)))] }];
    case 'mroot':
        return [{ e: 'mroot', a: kids.map((k) => items(k, variant)) }];
    case 'msub': case 'msup': case 'msubsup': case 'munder': case 'mover': case 'munderover':
        return scripts(node.name, kids.map((k) => items(k, variant)));
    case 'mtable':
        return tableItems(node, variant);
    case 'mmultiscripts': {
        // Scripts before the base stand on nothing before it; those after it
        // are its own, pair by pair.
        const split = kids.findIndex((k) => k.name === 'mprescripts');
        const post = split < 0 ? kids : kids.slice(0, split);
        const pre = split < 0 ? [] : kids.slice(split + 1);
        const arg = (k) => (k && k.name !== 'none' ? items(k, variant) : []);
        const out = [];
        for (let i = 0; i + 1 < pre.length; i += 2) out.push(...scripts('msubsup', [[], arg(pre[i]), arg(pre[i + 1])]));
        let base = arg(post[0]);
        for (let i = 1; i < post.length; i += 2) base = scripts('msubsup', [base, arg(post[i]), arg(post[i + 1])]);
        return row(out.concat(base));
    }
    default:
        return row(kids.flatMap((k) => items(k, variant)));
    }
}

function scripts(name, args) {
    if (args.every((a) => a.length === 0)) return [];
    const accents = name === 'mover' ? OVER_ACCENTS : name === 'munder' ? UNDER_ACCENTS : null;
    const script = args[1];
    if (accents && script.length === 1 && script[0].k === 'sym' && accents[script[0].t]) {
        return [{ e: 'accent-' + accents[script[0].t], a: [args[0]] }];
    }
    const n = SCRIPT_NAMES[name] || name;
    return [{ e: n, a: args }];
}

function table(rows) {
    const width = Math.max(0, ...rows.map((r) => r.length));
    return { e: 'mtable', rows: rows.map((r) => r.concat(Array(width - r.length).fill([]))) };
}

function tableItems(node, variant) {
    const rows = [];
    const labels = [];
    for (const tr of childElements(node)) {
        let cells = childElements(tr).filter((c) => c.name === 'mtd').map((c) => items(c, variant));
        let label = null;
        if (tr.name === 'mlabeledtr') { label = cells[0]; cells = cells.slice(1); }
        rows.push(cells);
        labels.push(label);
    }
    if (rows.length === 1 && rows[0].length <= 1) return [...(rows[0][0] || []), ...(labels[0] || [])];
    if (labels.some((l) => l && l.length)) {
        const width = Math.max(...rows.map((r) => r.length));
        rows.forEach((r, i) => {
            while (r.length < width) r.push([]);
            r.push(labels[i] || []);
        });
    }
    return [table(rows)];
}

// Within one row: a script on a closing bracket is a script on the bracketed
// group, and scripts on nothing belong to what stands before them.
function row(list) {
    const attached = [];
    for (const item of list) {
        const prev = attached[attached.length - 1];
        if (/^msub|^msup/.test(item.e || '') && item.a[0].length === 0 && prev) {
            if (prev.e === 'msub' && item.e === 'msup') { attached[attached.length - 1] = { e: 'msubsup', a: [prev.a[0], prev.a[1], item.a[1]] }; continue; }
            if (prev.e === 'msup' && item.e === 'msub') { attached[attached.length - 1] = { e: 'msubsup', a: [prev.a[0], item.a[1], prev.a[1]] }; continue; }
            attached[attached.length - 1] = { e: item.e, a: [[prev], ...item.a.slice(1)] };
            continue;
        }
        attached.push(item);
    }
    const out = [];
    for (const item of attached) {
        if (/^msub|^msup/.test(item.e || '') && item.a[0].length === 1 && item.a[0][0].k === 'sym') {
            const close = item.a[0][0].t;
            const at = opening(out, close);
            if (at >= 0) {
                out.push({ e: item.e, a: [out.splice(at).concat(item.a[0]), ...item.a.slice(1)] });
                continue;
            }
        }
        out.push(item);
    }
    return out;
}

function opening(list, close) {
    if (close === '|' || close === '‖') {
        for (let i = list.length - 1; i >= 0; --i) if (list[i].k === 'sym' && list[i].t === close) return i;
        return -1;
    }
    if (!CLOSE.has(close)) return -1;
    let depth = 0;
    for (let i = list.length - 1; i >= 0; --i) {
        if (list[i].k !== 'sym') continue;
        if (CLOSE.has(list[i].t)) depth++;
        else if (OPEN.has(list[i].t)) { if (depth === 0) return i; depth--; }
    }
    return -1;
}

// The comparable form of a MathML text.
export function canonicalMath(mathml) {
    return items(parseXml(mathml), '');
}

// AsciiMath pairs every bracket it reads, so a bracket left open or closed
// alone (and a backtick, which delimits AsciiMath in pages) is written as
// text: the closest that AsciiMath can say. This form counts them as the
// symbols they stand for.
export function withLoneBrackets(list) {
    return list.map((i) => {
        if (i.k === 'quoted' && /^[()[\]{}`]$/.test(i.t)) return { k: 'sym', t: i.t, v: '' };
        if (i.k) return i;
        if (i.rows) return { ...i, rows: i.rows.map((r) => r.map(withLoneBrackets)) };
        return { ...i, a: i.a.map(withLoneBrackets) };
    });
}

export function sameMath(a, b) {
    return JSON.stringify(canonicalMath(a)) === JSON.stringify(canonicalMath(b));
}

// A short readable form of the comparable form, for failure messages.
export function describe(list) {
    return list.map((i) => {
        if (i.k) return i.k === 'mn' || i.k === 'mi' ? i.t : i.k === 'text' || i.k === 'quoted' ? `"${i.t}"` : i.t;
        if (i.rows) return '[' + i.rows.map((r) => r.map((c) => describe(c)).join(' & ')).join(' ; ') + ']';
        return `${i.e}(${i.a.map((a) => describe(a)).join(' | ')})`;
    }).join(' ');
}
