// MathML for the clipboard: the plain form ("mathml") and the form shaped
// for pasting into a word processor ("mathmlword").
import { parseXml, serializeXml, element, childElements } from './xml.js';

export const MATHML_NS = 'http://www.w3.org/1998/Math/MathML';

const TOKENS = new Set(['mi', 'mn', 'mo', 'mtext', 'ms', 'mspace', 'mglyph']);

// Elements whose children are positional arguments: a child may be replaced
// but never dropped or added.
const FIXED_ARITY = new Set(['mfrac', 'mroot', 'msub', 'msup', 'msubsup', 'munder', 'mover',
    'munderover', 'mmultiscripts', 'semantics']);

function dropWhitespace(node) {
    if (node.text !== undefined || TOKENS.has(node.name)) return node;
    node.children = node.children
        .filter((c) => c.name !== undefined || c.text.trim() !== '')
        .map(dropWhitespace);
    return node;
}

function stripAttributes(node, keep) {
    if (node.text !== undefined) return;
    for (const key of Object.keys(node.attrs)) {
        if (!keep(node, key)) delete node.attrs[key];
    }
    node.children.forEach((c) => stripAttributes(c, keep));
}

function isInternalAttribute(key) {
    return key === 'class' || key.startsWith('data-') || key === 'texclass';
}

function parseMath(mathml) {
    const root = dropWhitespace(parseXml(mathml));
    if (root.name !== 'math') throw new Error('Not MathML');
    return root;
}

// MathJax's MathML without its own bookkeeping attributes and without
// layout white space, on one line.
export function cleanMathml(mathml) {
    const root = parseMath(mathml);
    stripAttributes(root, (_node, key) => !isInternalAttribute(key));
    root.attrs = { xmlns: MATHML_NS, ...root.attrs };
    return serializeXml(root);
}

// Word processors read presentation MathML but not every element MathJax
// writes: phantoms and padding (used by chemistry layout) go, rows that only
// wrap one child are unwrapped, numbered rows lose their numbers, and the
// result is always a block with the namespace declared.
function simplifyForWord(node) {
    if (node.text !== undefined || TOKENS.has(node.name)) return node;
    node.children = node.children.map(simplifyForWord);
    if (node.name === 'mlabeledtr') {
        node.name = 'mtr';
        node.children = node.children.slice(1);
    }
    if (!FIXED_ARITY.has(node.name)) {
        // Positional children must stay; elsewhere empty rows can go, and
        // scripts on an empty base move onto what stands before them.
        const kept = [];
        for (const child of node.children) {
            if (child.name === 'mrow' && child.children.length === 0) continue;
            const scripted = ['msub', 'msup', 'msubsup'].includes(child.name);
            const base = scripted ? child.children[0] : null;
            if (base && base.name === 'mrow' && base.children.length === 0 && kept.length
                && kept[kept.length - 1].name !== undefined) {
                child.children[0] = kept.pop();
            }
            kept.push(child);
        }
        node.children = kept;
    }
    if (node.name === 'mphantom') return element('mrow');
    if (node.name === 'mpadded' || node.name === 'mstyle' && Object.keys(node.attrs).every((k) => k === 'displaystyle' || k === 'scriptlevel')) {
        return node.children.length === 1 ? node.children[0] : element('mrow', {}, node.children);
    }
    if (node.name === 'mrow' && node.children.length === 1) return node.children[0];
    return node;
}

export function mathmlForWord(mathml) {
    const root = parseMath(mathml);
    stripAttributes(root, (_node, key) => !isInternalAttribute(key));
    const body = simplifyForWord(element('mrow', {}, root.children));
    const children = body.name === 'mrow' ? body.children : [body];
    const word = element('math', { xmlns: MATHML_NS, display: 'block' }, children);
    return serializeXml(word);
}

export { childElements };
