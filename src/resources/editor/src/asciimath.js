// Our MathML to AsciiMath writer. What it writes is meant to be read back by
// an AsciiMath reader (MathJax's AsciiMath input is the reference) as the same
// tokens in the same structure; where AsciiMath has no way to say something,
// it writes the closest readable form, never one that means something else.
//
// AsciiMath reads greedily: the longest known name wins ("t>-2" reads as
// t ≻ 2), letters run into names, "/" makes a fraction, brackets after "^"
// or "_" are taken off again, and rows of bracketed comma lists become
// matrices. The writer therefore works on a simplified tree (see prepare),
// knows what each piece it writes parses as (its kind), and puts a space
// wherever two pieces would run together.
import { parseXml, childElements, textContent } from './xml.js';

// Characters and the AsciiMath names that read back as exactly them.
const NAME_OF = new Map(Object.entries({
    'α': 'alpha', 'β': 'beta', 'γ': 'gamma', 'δ': 'delta', 'ε': 'epsi', 'ζ': 'zeta', 'η': 'eta',
    'θ': 'theta', 'ϑ': 'vartheta', 'ι': 'iota', 'κ': 'kappa', 'λ': 'lambda', 'μ': 'mu', 'ν': 'nu',
    'ξ': 'xi', 'π': 'pi', 'ρ': 'rho', 'σ': 'sigma', 'τ': 'tau', 'υ': 'upsilon', 'ϕ': 'phi',
    'φ': 'varphi', 'χ': 'chi', 'ψ': 'psi', 'ω': 'omega', 'Γ': 'Gamma', 'Δ': 'Delta',
    'Θ': 'Theta', 'Λ': 'Lambda', 'Ξ': 'Xi', 'Π': 'Pi', 'Σ': 'Sigma', 'Φ': 'Phi', 'Ψ': 'Psi',
    'Ω': 'Omega',
    '\u2212': '-', '±': '+-', '∓': '-+', '×': 'xx', '÷': '-:', '⋅': '*', '·': '*', '∗': '**',
    '⋆': '***', '∘': '@', '⊕': 'o+', '⊗': 'ox', '⊙': 'o.', '≤': '<=', '≥': '>=', '≠': '!=',
    '≈': '~~', '≅': '~=', '∼': '~', '≡': '-=', '∝': 'prop', '≺': '-<', '≻': '>-', '⪯': '-<=',
    '⪰': '>-=', '∈': 'in', '∉': '!in', '⊂': 'sub', '⊃': 'sup', '⊆': 'sube', '⊇': 'supe',
    '∪': 'uu', '∩': 'nn', '⋃': 'uuu', '⋂': 'nnn', '∨': 'vv', '∧': '^^', '⋁': 'vvv', '⋀': '^^^',
    '⊥': '_|_', '⊤': 'TT', '⊢': '|--', '⊨': '|==', '∞': 'oo', '∂': 'del', '∇': 'grad',
    '∅': 'O/', 'ℵ': 'aleph', '∀': 'AA', '∃': 'EE', '¬': 'neg', '∴': ':.', '∵': 'because',
    '∠': '/_', '△': 'triangle', '…': '...', '⋯': 'cdots', '⋮': 'vdots', '⋱': 'ddots',
    '⋄': 'diamond', '□': 'square', '⌢': 'frown', '⋈': 'bowtie', '⋉': 'ltimes', '⋊': 'rtimes',
    '→': '->', '⟶': '->', '←': 'larr', '⟵': 'larr', '↔': 'harr', '⟷': 'harr', '⇒': '=>',
    '⟹': '=>', '⇐': 'lArr', '⟸': 'lArr', '⇔': '<=>', '⟺': '<=>', '↦': '|->', '⟼': '|->',
    '↑': 'uarr', '↓': 'darr', '↠': '->>', '↣': '>->', '⤖': '>->>',
    '∑': 'sum', '∏': 'prod', '∫': 'int', '∮': 'oint', '⌊': '|__', '⌋': '__|', '⌈': '|~',
    '⌉': '~|', 'ℂ': 'CC', 'ℕ': 'NN', 'ℚ': 'QQ', 'ℝ': 'RR', 'ℤ': 'ZZ', '′': "'", '″': "''",
    '‴': "'''", ':=': ':=', '\\': '\\\\', '∣': '∣',
}));

// Operators that some inputs spell with several characters, and the
// AsciiMath names of the one symbol each stands for.
const SPELLED = new Map(Object.entries({
    '<=': '<=', '>=': '>=', '!=': '!=', '->': '->', '<-': 'larr', '=>': '=>', '<=>': '<=>',
}));

// Names that AsciiMath reads as a function or operator name.
const FUNCTIONS = new Set(['sin', 'cos', 'tan', 'cot', 'sec', 'csc', 'sinh', 'cosh', 'tanh',
    'coth', 'sech', 'csch', 'arcsin', 'arccos', 'arctan', 'exp', 'log', 'ln', 'det', 'dim', 'mod',
    'gcd', 'lcm', 'lub', 'glb', 'min', 'max', 'lim', 'Lim', 'Sin', 'Cos', 'Tan', 'Sinh', 'Cosh',
    'Tanh', 'Cot', 'Sec', 'Csc', 'Log', 'Ln', 'Arcsin', 'Arccos', 'Arctan']);

// Of these, the ones that take the next piece as their argument.
const TAKES_ARGUMENT = new Set([...FUNCTIONS].filter((name) => !['lim', 'Lim', 'max', 'min', 'dim',
    'mod', 'glb', 'lub'].includes(name)));

// Names that contain something other than letters: where two written pieces
// meet, none of these may form across the boundary.
const JOINING_NAMES = ['!=', '!in', '(:', '**', '***', '+-', '-+', '-:', '-<', '-<=', '-=', '->',
    '->>', '-lt', '...', '//', '/_', '/_\\', ":'", ':)', ':.', ':=', ':|', ':|:', ':}', '<<', '<=',
    '<=>', '=>', '>-', '>-=', '>->', '>->>', '><|', '>=', '>>', 'O/', '\\ ', '\\\\', '^^', '^^^',
    '__|', '_|_', 'gt=', 'left(', 'left[', 'lt=', 'o+', 'o.', 'right)', 'right]', '{:', '|--',
    '|->', '|:', '|==', '|><', '|><|', '|__', '|~', '~=', '~|', '~~', "''", "'''"];

const BOUNDARIES = (() => {
    const out = [];
    for (const name of JOINING_NAMES) {
        for (let k = 1; k < name.length; ++k) out.push([name.slice(0, k), name.slice(k)]);
    }
    return out;
})();

const FONTS = {
    bold: 'bb', 'bold-italic': 'bb', 'double-struck': 'bbb', script: 'cc', 'bold-script': 'cc',
    fraktur: 'fr', 'bold-fraktur': 'fr', 'sans-serif': 'sf', 'bold-sans-serif': 'sf',
    'sans-serif-italic': 'sf', 'sans-serif-bold-italic': 'sf', monospace: 'tt',
};
const DOUBLE_STRUCK = { C: 'CC', N: 'NN', Q: 'QQ', R: 'RR', Z: 'ZZ' };

const OVER_ACCENTS = {
    '^': 'hat', 'ˆ': 'hat', '\u0302': 'hat', '¯': 'bar', '‾': 'bar', '―': 'bar', '\u0304': 'bar',
    '\u0305': 'bar', '→': 'vec', '\u20d7': 'vec', '~': 'tilde', '˜': 'tilde', '\u0303': 'tilde',
    '˙': 'dot', '\u0307': 'dot', '.': 'dot', '¨': 'ddot', '\u0308': 'ddot', '..': 'ddot',
    '⏞': 'obrace', '⏜': 'overarc',
};
const UNDER_ACCENTS = { '_': 'ul', '‾': 'ul', '―': 'ul', '¯': 'ul', '\u0332': 'ul', '⏟': 'ubrace' };

const OPEN_FENCES = new Set(['(', '[', '{', '⟨', '\u2329', '\u3008']);
const CLOSE_FENCES = new Set([')', ']', '}', '⟩', '\u232a', '\u3009']);
const ANGLE_NAMES = { '⟨': '(:', '\u2329': '(:', '\u3008': '(:', '⟩': ':)', '\u232a': ':)', '\u3009': ':)' };
const INVISIBLE = /^[\u2061-\u2064\u200b]*$/;

// ---------------------------------------------------------------------------
// The simplified tree: rows are arrays of nodes; a node is
//   { tok: 'mi' | 'mn' | 'mo' | 'mtext', text, variant }
//   { el: name, args: [row, ...], ...}   for mfrac, msqrt, mroot, msub, msup,
//                                       msubsup, munder, mover, munderover,
//                                       cancel, space (width in em)
//   { el: 'mtable', rows: [{ cells: [row], label: row | null }] }
// Phantoms, layout wrappers and invisible operators are gone.

function emWidth(value) {
    const m = /^\s*(-?[0-9.]+)\s*(em|ex|mu)?\s*$/.exec(value || '');
    if (!m) return 0;
    const n = parseFloat(m[1]);
    return m[2] === 'ex' ? n / 2 : m[2] === 'mu' ? n / 18 : n;
}

function tokenNode(node, variant) {
    let text = textContent(node);
    if (node.name !== 'mtext' && node.name !== 'ms') text = text.trim();
    if (node.name === 'mo' && INVISIBLE.test(text)) return null;
    if (node.name !== 'mtext' && node.name !== 'ms' && text === '') return null;
    const tok = node.name === 'ms' ? 'mtext' : node.name;
    return { tok, text, variant: node.attrs.mathvariant || variant || '' };
}

function prepareChildren(node, variant) {
    const out = [];
    for (const child of childElements(node)) out.push(...prepareInline(child, variant));
    return out;
}

// One element as the items it stands for inside a row.
function prepareInline(node, variant) {
    switch (node.name) {
    case 'math': case 'mrow': case 'mpadded': case 'merror': case 'mtd': case 'mstyle':
        return prepareChildren(node, node.attrs.mathvariant || variant);
    case 'semantics': {
        const first = childElements(node)[0];
        return first ? prepareInline(first, variant) : [];
    }
    case 'mphantom': case 'annotation': case 'annotation-xml': case 'none': case 'mprescripts':
        return [];
    case 'mi': case 'mn': case 'mo': case 'mtext': case 'ms': {
        const tok = tokenNode(node, variant);
        return tok ? [tok] : [];
    }
    case 'mspace':
        return [{ el: 'space', width: emWidth(node.attrs.width) }];
    case 'menclose': {
        const inner = prepareChildren(node, variant);
        return /strike/.test(node.attrs.notation || '') ? [{ el: 'cancel', args: [inner] }] : inner;
    }
    case 'mtable':
        return [prepareTable(node, variant)];
    case 'mmultiscripts':
        return prepareMultiscripts(node, variant);
    default: {
        const kids = childElements(node);
        const args = kids.map((k) => prepareInline(k, variant));
        if (node.name === 'mfrac') {
            const thickness = node.attrs.linethickness;
            const binomial = thickness !== undefined && emWidth(thickness) === 0 && /^\s*0/.test(thickness);
            return [{ el: 'mfrac', args, binomial }];
        }
        if (['msqrt', 'mroot', 'msub', 'msup', 'msubsup', 'munder', 'mover', 'munderover'].includes(node.name)) {
            if (node.name === 'msqrt') return [{ el: 'msqrt', args: [args.flat()] }];
            return [{ el: node.name, args }];
        }
        return args.flat();
    }
    }
}

function prepareTable(node, variant) {
    const rows = [];
    for (const row of childElements(node)) {
        if (row.name !== 'mtr' && row.name !== 'mlabeledtr') continue;
        let cells = childElements(row).filter((c) => c.name === 'mtd');
        let label = null;
        if (row.name === 'mlabeledtr' && cells.length) {
            label = prepareInline(cells[0], variant);
            cells = cells.slice(1);
        }
        rows.push({ cells: cells.map((c) => prepareInline(c, variant)), label });
    }
    return { el: 'mtable', rows };
}

function prepareMultiscripts(node, variant) {
    const kids = childElements(node);
    const split = kids.findIndex((k) => k.name === 'mprescripts');
    const post = split < 0 ? kids : kids.slice(0, split);
    const pre = split < 0 ? [] : kids.slice(split + 1);
    const arg = (k) => (k ? prepareInline(k, variant) : []);
    const out = [];
    for (let i = 0; i + 1 < pre.length; i += 2) {
        out.push({ el: 'msubsup', args: [[], arg(pre[i]), arg(pre[i + 1])] });
    }
    let base = arg(post[0]);
    for (let i = 1; i + 1 < post.length || i < post.length; i += 2) {
        base = [{ el: 'msubsup', args: [base, arg(post[i]), arg(post[i + 1])] }];
    }
    return out.concat(base);
}

// ---------------------------------------------------------------------------
// Rows: the rewrites that make a row say in AsciiMath what it says in MathML.

function isToken(node, test) {
    return node && node.tok && (typeof test === 'string' ? node.text === test : test(node.text));
}

const SCRIPTS = new Set(['msub', 'msup', 'msubsup']);

function isEmptyRow(row) {
    return row.every((n) => n.el === 'space');
}

// TeX writes "(a+b)^2" with the script on the closing bracket alone; as a
// row it is the bracketed group that carries the script.
function regroupFences(row) {
    const out = [];
    for (const node of row) {
        if (SCRIPTS.has(node.el) && node.args[0].length === 1) {
            const base = node.args[0][0];
            const close = base.tok === 'mo' ? base.text : null;
            if (close && (CLOSE_FENCES.has(close) || close === '|' || close === '‖')) {
                const at = findOpening(out, close);
                if (at >= 0) {
                    const group = out.splice(at);
                    out.push({ ...node, args: [group.concat([base]), ...node.args.slice(1)] });
                    continue;
                }
            }
        }
        out.push(node);
    }
    return out;
}

function findOpening(row, close) {
    if (close === '|' || close === '‖') {
        for (let i = row.length - 1; i >= 0; --i) if (isToken(row[i], close) && row[i].tok === 'mo') return i;
        return -1;
    }
    let depth = 0;
    for (let i = row.length - 1; i >= 0; --i) {
        const n = row[i];
        if (n.tok !== 'mo') continue;
        if (CLOSE_FENCES.has(n.text)) depth++;
        else if (OPEN_FENCES.has(n.text)) {
            if (depth === 0) return i;
            depth--;
        }
    }
    return -1;
}

// Scripts on an empty base (chemistry writes them so) belong to what stands
// before them; a subscript followed by a superscript on nothing is one pair.
function attachScripts(row) {
    const out = [];
    for (const node of row) {
        const prev = out[out.length - 1];
        if (SCRIPTS.has(node.el) && isEmptyRow(node.args[0]) && prev && prev.el !== 'space') {
            if (prev.el === 'msub' && node.el === 'msup') {
                out[out.length - 1] = { el: 'msubsup', args: [prev.args[0], prev.args[1], node.args[1]] };
                continue;
            }
            if (prev.el === 'msup' && node.el === 'msub') {
                out[out.length - 1] = { el: 'msubsup', args: [prev.args[0], node.args[1], prev.args[1]] };
                continue;
            }
            out[out.length - 1] = { ...node, args: [[prev], ...node.args.slice(1)] };
            continue;
        }
        out.push(node);
    }
    return out;
}

// A row ready for writing: scripts on nothing attached, then scripts on a
// closing bracket moved onto the bracketed group.
function normalizeRow(row) {
    const kept = row.filter((n) => !(n.el === 'space' && n.width < 0.9)
        && !(SCRIPTS.has(n.el) && n.args.every(isEmptyRow)));
    return regroupFences(attachScripts(kept));
}

// ---------------------------------------------------------------------------
// Writing. Each piece is { text, kind }:
//   'empty'   nothing;
//   'token'   one AsciiMath symbol, number, name or quoted text;
//   'unary'   sqrt(...), hat(...), bb(...), root(..)(..) and the like;
//   'group'   a bracketed group, brackets included;
//   'script'  something with _ or ^;
//   'frac'    a/b;
//   'row'     several of the above.
// `prone` marks rows that AsciiMath would read as a matrix when bracketed.

const piece = (text, kind, extra = {}) => ({ text, kind, ...extra });
// An empty text: it shows nothing, but stands between a bracketed group and
// the bracket that would make it the row of a matrix.
const BREAK = '""';
const EMPTY = piece('', 'empty');

function quote(text) {
    const t = text.replace(/\s+/g, ' ');
    if (!t.includes('"')) return `"${t}"`;
    if (!t.includes(')')) return `text(${t})`;
    if (!t.includes('}')) return `text{${t}}`;
    return `"${t.replace(/"/g, "''")}"`;
}

function isBmp(ch) {
    return ch.length === 1;
}

function writeChar(ch) {
    if (/^[A-Za-z0-9]$/.test(ch)) return ch;
    if (NAME_OF.has(ch)) return NAME_OF.get(ch);
    if (/^[+=<>,;:!?'#%&$.\-]$/.test(ch)) return ch;
    if (!isBmp(ch) || /^["^_@`~*/|()[\]{}]$/.test(ch)) return quote(ch);
    return ch; // any other character reads back as itself
}

function writeIdentifier(node) {
    const text = node.text;
    const chars = Array.from(text);
    let out;
    if (chars.length === 1) {
        if (node.variant === 'double-struck' && DOUBLE_STRUCK[text]) return piece(DOUBLE_STRUCK[text], 'token');
        out = writeChar(text);
    } else if (FUNCTIONS.has(text)) {
        return piece(text, 'token', { fn: TAKES_ARGUMENT.has(text) });
    } else {
        out = quote(text);
    }
    const font = FONTS[node.variant];
    return font ? piece(`${font}(${out})`, 'unary') : piece(out, 'token');
}

function writeNumber(node) {
    const text = node.text;
    if (/^([0-9]+(\.[0-9]*)?|\.[0-9]+)$/.test(text)) return piece(text, 'token', { number: true });
    // Numbers AsciiMath cannot read as one (grouped digits, other scripts)
    // are written as they read, their runs of digits whole: "1,000.10", not
    // six numbers apart.
    const parts = text.match(/[0-9]+(?:\.[0-9]+)?|\.[0-9]+|[^]/gu);
    return piece(joinTexts(parts.map((p) => (/[0-9]/.test(p) ? p : writeChar(p)))), 'row');
}

function writeOperator(node, fence) {
    const text = node.text;
    const chars = Array.from(text);
    if (chars.length === 1) {
        if (text === '/') return piece('//', 'token');
        if (text === '|') return piece(fence === 'pair' ? '|' : '∣', 'token', { bar: fence === 'pair' });
        if (OPEN_FENCES.has(text) || CLOSE_FENCES.has(text)) {
            if (fence === 'matched') {
                return piece(ANGLE_NAMES[text] || text, 'token', { fence: true });
            }
            return /^[()[\]{}]$/.test(text) ? piece(quote(text), 'token', { fenceText: true }) : piece(text, 'token');
        }
        return piece(writeChar(text), 'token');
    }
    if (FUNCTIONS.has(text)) return piece(text, 'token', { fn: TAKES_ARGUMENT.has(text) });
    if (NAME_OF.has(text)) return piece(NAME_OF.get(text), 'token');
    if (SPELLED.has(text)) return piece(SPELLED.get(text), 'token');
    if (/^[′']+$/.test(text)) return piece("'".repeat(chars.length), 'token');
    if (text === '...') return piece('...', 'token');
    // An operator name is a name; an operator of several symbols (two
    // relations in one, or "<=" as some inputs spell it) is those symbols,
    // each as AsciiMath names it.
    if (/\p{L}/u.test(text)) return piece(quote(text), 'token');
    return piece(joinTexts(chars.map((ch) => writeOperator({ text: ch }, null).text)), 'row');
}

function writeText(node) {
    const text = node.text.replace(/\u00a0/g, ' ');
    if (!text.trim()) return piece(' ', 'space');
    return piece(quote(text), 'token', { fenceText: /^[()[\]{}]$/.test(text.trim()) });
}

function needsSpace(a, b) {
    if (!a || !b) return false;
    const last = a[a.length - 1];
    const first = b[0];
    if (/[A-Za-z]/.test(last) && /[A-Za-z]/.test(first)) return true;
    // Letters of other scripts stand apart for the reader's eye.
    if (/\p{L}/u.test(last) && /\p{L}/u.test(first) && (last > '~' || first > '~')) return true;
    if (/[0-9]/.test(last) && /[0-9.]/.test(first)) return true;
    if (last === '.' && /[0-9]/.test(first)) return true;
    for (const [end, start] of BOUNDARIES) {
        if (a.endsWith(end) && b.startsWith(start)) return true;
    }
    return false;
}

function joinTexts(texts) {
    let out = '';
    for (const text of texts) {
        if (text === ' ') {
            if (out && !out.endsWith(' ')) out += ' ';
            continue;
        }
        if (!text) continue;
        if (needsSpace(out, text)) out += ' ';
        out += text;
    }
    return out.trim();
}

// The written pieces of a row as one piece.
function combine(pieces) {
    const real = pieces.filter((p) => p.kind !== 'empty' && p.kind !== 'space');
    const texts = [];
    pieces.forEach((p, i) => {
        // After scripts, a name or number reads better apart ("i^2 x").
        if (i > 0 && pieces[i - 1].kind === 'script' && /^[A-Za-z0-9"]/.test(p.text)) texts.push(' ');
        texts.push(p.kind === 'space' ? ' ' : p.text);
    });
    const text = joinTexts(texts);
    if (!real.length) return EMPTY;
    if (real.length === 1) return { ...real[0], text };
    const bars = real.filter((p) => p.bar);
    if (bars.length === 2 && real[0].bar && real[real.length - 1].bar) return piece(text, 'group');
    const last = real[real.length - 1];
    const prone = real.every((p) => p.kind === 'group' && p.brackets || p.text === ',')
        && real[real.length - 1].kind === 'group';
    return markGroups(piece(text, 'row', { prone, endsWithFunction: !!(last.fnScript || last.endsWithFunction) }));
}

// Text between two brackets, with spaces where they would run into it.
function wrap(open, text, close) {
    return joinTexts([open, text, close]);
}

// An argument that AsciiMath reads with one layer of brackets taken off:
// wrapped so that what remains is exactly the piece.
function bracketed(p) {
    if (p.kind === 'empty') return '()';
    return p.prone || p.kind === 'group' && p.commas ? wrap('(', p.text + BREAK, ')') : wrap('(', p.text, ')');
}

// A script or a fraction's part: bare when AsciiMath reads it whole.
// Some single pieces are bracketed all the same: a lone minus right after
// "^", "_" or "/" takes what follows as its operand ("x^-->" reads as x to
// the power of -→), a function name takes the next piece as its argument,
// and a quoted bracket is taken off as if it were the argument's bracket.
function standsAlone(p) {
    return p.text !== '-' && !p.fn && !p.fenceText && !p.fnScript;
}

function scriptArgument(p) {
    if ((p.kind === 'token' || p.kind === 'unary') && standsAlone(p)) return p.text;
    return bracketed(p);
}

function fractionPart(p) {
    if ((p.kind === 'token' || p.kind === 'unary' || p.kind === 'script') && standsAlone(p)) return p.text;
    return bracketed(p);
}

// The base of scripts: kept whole by an invisible group where needed.
function scriptBase(p) {
    if (p.kind === 'empty') return '{::}';
    if (p.kind === 'token' || p.kind === 'unary' || p.kind === 'group') return p.text;
    return wrap('{:', p.text, ':}');
}

function writeRowNodes(row) {
    const state = {};
    const p = combine(writeItems(normalizeRow(row), state));
    return state.prone && p.kind !== 'empty' ? { ...p, prone: true } : p;
}

function fenceRole(items) {
    // Which brackets of the row pair up: the rest cannot be written as
    // brackets, since AsciiMath would pair them with something else.
    const roles = new Array(items.length).fill(null);
    const stack = [];
    items.forEach((n, i) => {
        if (n.tok !== 'mo') return;
        if (OPEN_FENCES.has(n.text)) stack.push(i);
        else if (CLOSE_FENCES.has(n.text) && stack.length) {
            roles[stack.pop()] = 'matched';
            roles[i] = 'matched';
        }
    });
    const bars = items.map((n, i) => (n.tok === 'mo' && n.text === '|' ? i : -1)).filter((i) => i >= 0);
    if (bars.length % 2 === 0) for (const i of bars) roles[i] = 'pair';
    return roles;
}

function isBinomial(node) {
    return node && node.el === 'mfrac' && node.binomial;
}

function binomialTable(node) {
    return { el: 'mtable', rows: [{ cells: [node.args[0]], label: null }, { cells: [node.args[1]], label: null }] };
}

// Where the brackets of a row pair up: index of the partner, or -1.
function partners(items, roles) {
    const partner = new Array(items.length).fill(-1);
    const stack = [];
    items.forEach((n, i) => {
        if (roles[i] !== 'matched') return;
        if (OPEN_FENCES.has(n.text)) stack.push(i);
        else if (stack.length) {
            const o = stack.pop();
            partner[o] = i;
            partner[i] = o;
        }
    });
    return partner;
}

// AsciiMath reads bracketed groups separated by commas, all inside one more
// pair of brackets, as the rows of a matrix: "((a,b),(c,d))".
function readsAsRows(items, partner, from, to) {
    let groups = 0;
    let commas = false;
    let expectGroup = true;
    for (let k = from; k < to;) {
        const n = items[k];
        if (expectGroup) {
            if (n.tok !== 'mo' || (n.text !== '(' && n.text !== '[') || partner[k] < 0 || partner[k] >= to) return false;
            groups++;
            for (let j = k + 1; j < partner[k]; j = partner[j] > j ? partner[j] + 1 : j + 1) {
                if (items[j].tok === 'mo' && items[j].text === ',') commas = true;
            }
            k = partner[k] + 1;
        } else {
            if (n.tok !== 'mo' || n.text !== ',') return false;
            k++;
        }
        expectGroup = !expectGroup;
    }
    // One group is a matrix only when it holds a comma: "((a,b))".
    return !expectGroup && (groups > 1 || commas);
}

function writeItems(row, state = {}) {
    const items = row.map((n) => (isBinomial(n) ? binomialTable(n) : n));
    const roles = fenceRole(items);
    const partner = partners(items, roles);
    state.prone = readsAsRows(items, partner, 0, items.length);
    const out = [];
    for (let i = 0; i < items.length; ++i) {
        if (partner[i] >= 0 && partner[i] < i && readsAsRows(items, partner, partner[i] + 1, i)) {
            out.push(piece(BREAK, 'token'));
        }
        const node = items[i];
        const next = items[i + 1];
        // An opening bracket, a table and its closing bracket (or none, as in
        // cases) make a matrix.
        if (node.tok === 'mo' && OPEN_FENCES.has(node.text) && next && next.el === 'mtable') {
            const after = items[i + 2];
            const closes = after && after.tok === 'mo' && CLOSE_FENCES.has(after.text);
            out.push(writeMatrix(node.text, next, closes ? after.text : null));
            i += closes ? 2 : 1;
            continue;
        }
        if (node.tok === 'mo' && node.text === '|' && next && next.el === 'mtable'
            && items[i + 2] && items[i + 2].tok === 'mo' && items[i + 2].text === '|') {
            out.push(writeMatrix('|', next, '|'));
            i += 2;
            continue;
        }
        out.push(writeNode(node, roles[i]));
    }
    return guardFunctionArguments(out);
}

// A function name takes the piece after it as its argument, and scripts or
// a fraction bar after that piece would then apply to both ("sin x_1" reads
// as (sin x)_1): such a piece is kept together by an invisible group.
function guardFunctionArguments(pieces) {
    for (let i = 0; i + 1 < pieces.length; ++i) {
        // With scripts of its own ("sin^2 x_1"), a function name takes the
        // next piece with its scripts, but not a fraction after it.
        if (!pieces[i].fn && !pieces[i].fnScript) continue;
        let j = i + 1;
        while (j < pieces.length && (pieces[j].kind === 'space' || pieces[j].kind === 'empty')) j++;
        const next = pieces[j];
        if (next && (next.kind === 'frac' || next.kind === 'script' && pieces[i].fn)) {
            pieces[j] = piece(wrap('{:', next.text, ':}'), 'group');
        }
    }
    return pieces;
}

const MATRIX_OPEN = { '(': '(', '[': '[', '{': '{', '|': '|', ...ANGLE_NAMES };
const MATRIX_CLOSE = { ')': ')', ']': ']', '}': '}', '|': '|', ...ANGLE_NAMES };

function writeMatrix(open, table, close) {
    const body = tableRows(table, close === '}' ? '[' : '(');
    if (!body.rows) return piece(`${open}${body.text}${close || ''}`, 'group');
    const o = MATRIX_OPEN[open];
    const c = close === null ? ':}' : MATRIX_CLOSE[close];
    return piece(wrap(o, body.text, c), 'group', { brackets: true });
}

// The rows of a table, each bracketed, padded to one length. A table of one
// cell is its content (and its label, apart).
function tableRows(table, bracket = '(') {
    const rows = table.rows;
    const labelled = rows.some((r) => r.label && r.label.length);
    if (rows.length === 1 && rows[0].cells.length <= 1) {
        const cell = writeRowNodes(rows[0].cells[0] || []);
        const label = labelled ? writeRowNodes(rows[0].label) : EMPTY;
        const text = label.kind === 'empty' ? cell.text : joinTexts([cell.text, ' ', quadSpace('quad').text, ' ', label.text]);
        return { text, rows: false, single: cell, label };
    }
    const width = Math.max(1, ...rows.map((r) => r.cells.length + (labelled ? 1 : 0)));
    const close = bracket === '[' ? ']' : ')';
    cellDepth++;
    try {
        return { text: rows.map((r) => tableRow(r, labelled, width, bracket, close)).join(','), rows: true };
    } finally {
        cellDepth--;
    }
}

// How deep the writer is in the cells of matrices.
let cellDepth = 0;

// The space of a quad: a plain space in a matrix cell, where AsciiMath
// readers fail on a named space ("((a,quad b),(c,d))").
function quadSpace(named) {
    return cellDepth > 0 ? piece(' ', 'space') : piece(named, 'token');
}

function tableRow(r, labelled, width, bracket, close) {
    const cells = r.cells.map((c) => cellText(writeRowNodes(c)));
    if (labelled) {
        while (cells.length < width - 1) cells.push('');
        cells.push(r.label ? cellText(writeRowNodes(r.label)) : '');
    }
    while (cells.length < width) cells.push('');
    return wrap(bracket, cells.join(','), close);
}

// A cell with a comma of its own at the top or that would read as rows is
// kept together by an invisible group.
function cellText(p) {
    if (p.kind === 'empty') return '';
    const text = p.prone || p.kind === 'group' && p.brackets ? p.text + BREAK : p.text;
    // A function name with scripts at the end would take the comma after
    // the cell as its argument.
    return hasTopLevelComma(p.text) || p.fnScript || p.endsWithFunction ? wrap('{:', text, ':}') : text;
}

function hasTopLevelComma(text) {
    let depth = 0;
    let quoted = false;
    for (const ch of text) {
        if (ch === '"') quoted = !quoted;
        if (quoted) continue;
        if ('([{'.includes(ch)) depth++;
        else if (')]}'.includes(ch)) depth--;
        else if (ch === ',' && depth === 0) return true;
    }
    return false;
}

function writeTable(table) {
    const body = tableRows(table);
    if (!body.rows) {
        if (body.label && body.label.kind !== 'empty') return piece(body.text, 'row');
        return body.single;
    }
    return piece(wrap('{:', body.text, ':}'), 'group', { brackets: true });
}

function accentOf(row, table) {
    if (row.length !== 1 || row[0].tok !== 'mo') return null;
    return table[row[0].text] || null;
}

function isOperatorBase(row) {
    if (row.length !== 1) return false;
    const n = row[0];
    if (n.tok === 'mo') return true;
    if (n.tok === 'mi' && FUNCTIONS.has(n.text)) return true;
    // Braces over or under something take their labels as scripts.
    if ((n.el === 'mover' || n.el === 'munder') && accentOf(n.args[1], n.el === 'mover' ? OVER_ACCENTS : UNDER_ACCENTS)) {
        const name = accentOf(n.args[1], n.el === 'mover' ? OVER_ACCENTS : UNDER_ACCENTS);
        return name === 'obrace' || name === 'ubrace';
    }
    return false;
}

function writeScripts(baseRow, sub, sup) {
    const base = writeRowNodes(baseRow);
    const parts = [scriptBase(base)];
    if (sub) parts.push('_', scriptArgument(writeRowNodes(sub)));
    if (sup) parts.push('^', isPrimes(sup) ? writePrimes(sup) : scriptArgument(writeRowNodes(sup)));
    return piece(joinTexts(parts), 'script', { fnScript: !!base.fn });
}

function isPrimes(row) {
    return row.length > 0 && row.every((n) => n.tok === 'mo' && /^[′″‴']+$/.test(n.text));
}

// Primes are the superscript they are: "f^'", "y^('')" (AsciiMath reads
// primes written after a base as tokens beside it).
function writePrimes(row) {
    const count = { '′': 1, "'": 1, '″': 2, '‴': 3 };
    const primes = row.map((n) => Array.from(n.text).map((c) => "'".repeat(count[c])).join('')).join('');
    return primes.length === 1 ? primes : `(${primes})`;
}

function writeUnderOver(node) {
    const [baseRow, first, second] = node.args;
    const under = node.el === 'mover' ? null : first;
    const over = node.el === 'mover' ? first : node.el === 'munderover' ? second : null;
    const overAccent = over && !under ? accentOf(over, OVER_ACCENTS) : null;
    const underAccent = under && !over ? accentOf(under, UNDER_ACCENTS) : null;
    if (overAccent || underAccent) {
        return piece(`${overAccent || underAccent}${bracketed(writeRowNodes(baseRow))}`, 'unary');
    }
    if (isOperatorBase(baseRow) || node.el === 'munderover') return writeScripts(baseRow, under, over);
    const base = bracketed(writeRowNodes(baseRow));
    if (over) return piece(`overset${bracketed(writeRowNodes(over))}${base}`, 'unary');
    return piece(`underset${bracketed(writeRowNodes(under))}${base}`, 'unary');
}

function writeNode(node, fence) {
    if (node.tok) {
        switch (node.tok) {
        case 'mi': return writeIdentifier(node);
        case 'mn': return writeNumber(node);
        case 'mo': return writeOperator(node, fence);
        default: return writeText(node);
        }
    }
    switch (node.el) {
    case 'space':
        return node.width >= 1.9 ? quadSpace('qquad') : node.width >= 0.9 ? quadSpace('quad') : piece(' ', 'space');
    case 'mfrac': {
        const [num, den] = node.args;
        return piece(joinTexts([fractionPart(writeRowNodes(num)), '/', fractionPart(writeRowNodes(den))]), 'frac');
    }
    case 'msqrt':
        return piece(`sqrt${bracketed(writeRowNodes(node.args[0]))}`, 'unary');
    case 'mroot':
        return piece(`root${bracketed(writeRowNodes(node.args[1]))}${bracketed(writeRowNodes(node.args[0]))}`, 'unary');
    case 'msub':
        return writeScripts(node.args[0], node.args[1], null);
    case 'msup':
        return writeScripts(node.args[0], null, node.args[1]);
    case 'msubsup':
        return writeScripts(node.args[0], node.args[1], node.args[2]);
    case 'munder': case 'mover': case 'munderover':
        return writeUnderOver(node);
    case 'cancel':
        return piece(`cancel${bracketed(writeRowNodes(node.args[0]))}`, 'unary');
    case 'mtable':
        return writeTable(node);
    default:
        return EMPTY;
    }
}

// Brackets written by the row writer mark their group; a group that holds
// a comma at its top would turn into a one-row matrix inside more brackets.
function markGroups(p) {
    if (p.kind !== 'row' && p.kind !== 'group') return p;
    const text = p.text;
    if (!/^[([{]/.test(text) || !/[)\]}]$/.test(text)) return p;
    let depth = 0;
    let quoted = false;
    let commas = false;
    for (let i = 0; i < text.length; ++i) {
        const ch = text[i];
        if (ch === '"') quoted = !quoted;
        if (quoted) continue;
        if ('([{'.includes(ch)) depth++;
        else if (')]}'.includes(ch)) {
            depth--;
            if (depth === 0 && i < text.length - 1) return p;
        } else if (ch === ',' && depth === 1) commas = true;
    }
    return { ...p, kind: 'group', brackets: true, commas };
}

// The MathML of a whole expression as AsciiMath.
export function mathmlToAsciiMath(mathml) {
    const root = parseXml(mathml);
    const row = prepareInline(root, '');
    return markGroups(writeRowNodes(row)).text.replace(/ +/g, ' ').trim();
}

// For the tests.
export const internals = { NAME_OF };
