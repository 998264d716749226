// Our MathML to AsciiMath writer for the common constructs: fractions,
// roots, scripts, matrices, operators, accents, functions and Greek letters.
import { parseXml, childElements, textContent } from './xml.js';

const GREEK = {
    'α': 'alpha', 'β': 'beta', 'γ': 'gamma', 'δ': 'delta', 'ϵ': 'epsilon', 'ε': 'varepsilon',
    'ζ': 'zeta', 'η': 'eta', 'θ': 'theta', 'ϑ': 'vartheta', 'ι': 'iota', 'κ': 'kappa',
    'λ': 'lambda', 'μ': 'mu', 'ν': 'nu', 'ξ': 'xi', 'π': 'pi', 'ρ': 'rho', 'σ': 'sigma',
    'τ': 'tau', 'υ': 'upsilon', 'ϕ': 'phi', 'φ': 'varphi', 'χ': 'chi', 'ψ': 'psi', 'ω': 'omega',
    'Γ': 'Gamma', 'Δ': 'Delta', 'Θ': 'Theta', 'Λ': 'Lambda', 'Ξ': 'Xi', 'Π': 'Pi',
    'Σ': 'Sigma', 'Φ': 'Phi', 'Ψ': 'Psi', 'Ω': 'Omega',
};

const SYMBOLS = {
    '\u2212': '-', '±': '+-', '∓': '-+', '×': 'xx', '÷': '-:', '⋅': '*', '·': '*', '∗': '**',
    '⋆': '***', '∘': '@', '⊕': 'o+', '⊗': 'ox', '⊙': 'o.', '≤': '<=', '⩽': '<=', '≥': '>=',
    '⩾': '>=', '≠': '!=', '≈': '~~', '≅': '~=', '∼': '~', '≡': '-=', '∝': 'prop', '≪': 'mlt',
    '≫': 'mgt', '∈': 'in', '∉': '!in', '⊂': 'sub', '⊃': 'sup', '⊆': 'sube', '⊇': 'supe',
    '∪': 'uu', '∩': 'nn', '⊥': '_|_', '∞': 'oo', '∂': 'del', '∇': 'grad', '∅': 'O/',
    'ℵ': 'aleph', '∀': 'AA', '∃': 'EE', '¬': 'neg', '∧': '^^', '∨': 'vv', '∴': ':.',
    '∵': ":'", '∠': '/_', '△': '/_\\', '…': '...', '⋯': 'cdots', '⋮': 'vdots', '⋱': 'ddots',
    '→': '->', '←': 'larr', '↔': 'harr', '⇒': '=>', '⟹': '=>', '⇐': 'lArr', '⇔': '<=>',
    '⟺': '<=>', '↦': '|->', '↑': 'uarr', '↓': 'darr', '⟶': '->', '∑': 'sum', '∏': 'prod',
    '∫': 'int', '∬': 'iint', '∭': 'iiint', '∮': 'oint', '⋃': 'uuu', '⋂': 'nnn', '⋁': 'vvv',
    '⋀': '^^^', '⌊': '|__', '⌋': '__|', '⌈': '|~', '⌉': '~|', '⟨': '(:', '⟩': ':)',
    '∣': '|', '′': "'", '″': "''", '\u2061': '', '\u2062': '', '\u2063': '', '\u00a0': ' ',
    '\u2009': ' ', '\u2005': ' ', '\u2003': ' ',
};

const DOUBLE_STRUCK = { R: 'RR', N: 'NN', Z: 'ZZ', Q: 'QQ', C: 'CC' };
const VARIANTS = { bold: 'bb', 'double-struck': 'bbb', script: 'cc', fraktur: 'fr',
    'sans-serif': 'sf', monospace: 'tt' };

const ACCENTS = {
    '^': 'hat', 'ˆ': 'hat', '\u0302': 'hat', '¯': 'bar', '‾': 'bar', '\u0304': 'bar', '―': 'bar',
    '→': 'vec', '\u20d7': 'vec', '~': 'tilde', '˜': 'tilde', '\u0303': 'tilde', '˙': 'dot',
    '\u0307': 'dot', '¨': 'ddot', '\u0308': 'ddot', '⏞': 'obrace', '⏟': 'ubrace',
    '_': 'ul', '\u0332': 'ul',
};

const LARGE_OPERATORS = new Set(['sum', 'prod', 'int', 'iint', 'iiint', 'oint', 'uuu', 'nnn',
    'vvv', '^^^', 'lim', 'max', 'min', 'sup', 'inf', 'limsup', 'liminf']);

const OPEN_FENCES = new Set(['(', '[', '{', '|', '‖', '⟨', '⌊', '⌈']);
const CLOSE_FENCES = new Set([')', ']', '}', '|', '‖', '⟩', '⌋', '⌉']);

function mapChars(text) {
    let out = '';
    for (const ch of text) {
        if (Object.prototype.hasOwnProperty.call(SYMBOLS, ch)) out += ` ${SYMBOLS[ch]} `;
        else if (GREEK[ch]) out += ` ${GREEK[ch]} `;
        else out += ch;
    }
    return out.replace(/ +/g, ' ').trim() || (text.trim() === '' && text.length ? ' ' : '');
}

function isWrapped(s) {
    if (!s.startsWith('(') || !s.endsWith(')')) return false;
    let depth = 0;
    for (let i = 0; i < s.length; ++i) {
        if (s[i] === '(') depth++;
        else if (s[i] === ')') depth--;
        if (depth === 0 && i < s.length - 1) return false;
    }
    return depth === 0;
}

// A script, fraction part or function argument: bare when it is one token.
function group(s) {
    const t = s.trim();
    if (/^[A-Za-z]$/.test(t) || /^[0-9]+(\.[0-9]+)?$/.test(t) || /^[A-Za-z]+$/.test(t) && Object.values(GREEK).includes(t)
        || t === 'oo' || isWrapped(t)) {
        return t;
    }
    return `(${t})`;
}

function join(parts) {
    let out = '';
    for (const raw of parts) {
        const part = raw === ' ' ? ' ' : raw.trim();
        if (!part) continue;
        // Keep names and numbers apart ("p i" is not "pi"); a number may
        // run into a name ("2y").
        if (out && (/[A-Za-z]$/.test(out) && /^[A-Za-z0-9]/.test(part) || /[0-9]$/.test(out) && /^[0-9]/.test(part))) out += ' ';
        out += part;
    }
    return out.replace(/ +/g, ' ');
}

function tokenText(node) {
    return textContent(node);
}

function writeIdentifier(node) {
    const text = tokenText(node);
    const variant = node.attrs.mathvariant;
    if (variant === 'double-struck' && DOUBLE_STRUCK[text]) return DOUBLE_STRUCK[text];
    const mapped = mapChars(text);
    if (variant && VARIANTS[variant]) return `${VARIANTS[variant]}(${mapped})`;
    return mapped;
}

function accentOf(node) {
    if (!node || node.name !== 'mo') return null;
    return ACCENTS[tokenText(node).trim()] || null;
}

function writeTableRows(table) {
    const rows = childElements(table).filter((r) => r.name === 'mtr' || r.name === 'mlabeledtr');
    return rows.map((row) => {
        let cells = childElements(row);
        if (row.name === 'mlabeledtr') cells = cells.slice(1);
        return '(' + cells.map((cell) => write(cell)).join(',') + ')';
    }).join(',');
}

function isBinomial(node) {
    return node && node.name === 'mfrac'
        && (node.attrs.linethickness === '0' || node.attrs.linethickness === '0pt');
}

function binomialRows(node) {
    const [top, bottom] = childElements(node);
    return `(${write(top).trim()}),(${write(bottom).trim()})`;
}

function fenceText(node) {
    let n = node;
    while (n && n.name === 'mrow' && childElements(n).length === 1) n = childElements(n)[0];
    return n && n.name === 'mo' ? tokenText(n).trim() : null;
}

function writeRow(children) {
    const parts = [];
    for (let i = 0; i < children.length; ++i) {
        const child = children[i];
        if (child.name === 'mtable') {
            const before = fenceText(children[i - 1]);
            const after = fenceText(children[i + 1]);
            const rows = writeTableRows(child);
            if (before !== null && OPEN_FENCES.has(before)) {
                // The fences around it make the matrix brackets; a lone opening
                // brace (cases) is closed by the invisible bracket.
                parts.push(rows);
                if (after === null || !CLOSE_FENCES.has(after)) parts.push(':}');
            } else {
                parts.push('{:' + rows + ':}');
            }
            continue;
        }
        if (isBinomial(child) && fenceText(children[i - 1]) === '(' && fenceText(children[i + 1]) === ')') {
            parts.push(binomialRows(child));
            continue;
        }
        parts.push(write(child));
    }
    return join(parts);
}

function writeScripts(base, sub, sup) {
    let out = write(base);
    const b = out.trim();
    // An empty base (chemistry writes subscripts after phantoms) attaches the
    // scripts to what stands before.
    if (b === '') out = '';
    else if (base.name === 'mrow' && !isWrapped(b) && !/^[A-Za-z0-9]+$/.test(b)) out = `(${b})`;
    if (sub) out += '_' + group(write(sub));
    if (sup) out += '^' + group(write(sup));
    return out;
}

function writeUnderOver(node, under, over) {
    const [base] = childElements(node);
    const accentOver = over ? accentOf(over) : null;
    const accentUnder = under ? accentOf(under) : null;
    const baseText = write(base).trim();
    if (accentOver && !under) return `${accentOver}(${baseText})`;
    if (accentUnder && !over) return `${accentUnder === 'obrace' ? 'ubrace' : accentUnder}(${baseText})`;
    if (LARGE_OPERATORS.has(baseText) || base.name === 'mo') {
        let out = baseText;
        if (under) out += '_' + group(write(under));
        if (over) out += '^' + group(write(over));
        return out;
    }
    let out = baseText;
    if (under) out = `underset(${write(under).trim()})(${out})`;
    if (over) out = `overset(${write(over).trim()})(${out})`;
    return out;
}

export function write(node) {
    if (node.text !== undefined) return mapChars(node.text);
    const kids = childElements(node);
    switch (node.name) {
    case 'math': case 'mrow': case 'mstyle': case 'mpadded': case 'mtd': case 'merror':
        return writeRow(kids);
    case 'semantics':
        return kids.length ? write(kids[0]) : '';
    case 'mphantom': case 'annotation': case 'annotation-xml':
        return '';
    case 'mi':
        return writeIdentifier(node);
    case 'mn':
        return tokenText(node).trim();
    case 'mo':
        return mapChars(tokenText(node));
    case 'mtext': case 'ms': {
        const text = tokenText(node).replace(/\u00a0/g, ' ');
        return text.trim() ? `"${text}"` : ' ';
    }
    case 'mspace':
        return ' ';
    case 'mfrac': {
        const [num, den] = kids;
        if (isBinomial(node)) {
            return `(${binomialRows(node)})`;
        }
        return `${group(write(num))}/${group(write(den))}`;
    }
    case 'msqrt':
        return `sqrt(${writeRow(kids)})`;
    case 'mroot':
        return `root(${write(kids[1]).trim()})(${write(kids[0]).trim()})`;
    case 'msub':
        return writeScripts(kids[0], kids[1], null);
    case 'msup':
        return writeScripts(kids[0], null, kids[1]);
    case 'msubsup':
        return writeScripts(kids[0], kids[1], kids[2]);
    case 'munder':
        return writeUnderOver(node, kids[1], null);
    case 'mover':
        return writeUnderOver(node, null, kids[1]);
    case 'munderover':
        return writeUnderOver(node, kids[1], kids[2]);
    case 'mtable':
        return '{:' + writeTableRows(node) + ':}';
    case 'menclose': {
        const inner = writeRow(kids);
        return /strike/.test(node.attrs.notation || '') ? `cancel(${inner})` : inner;
    }
    default:
        return writeRow(kids);
    }
}

export function mathmlToAsciiMath(mathml) {
    return write(parseXml(mathml)).replace(/ +/g, ' ').trim();
}
