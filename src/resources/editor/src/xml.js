// A small XML reader and writer for MathML text: elements, attributes, text
// and character references. Enough for the MathML that MathJax writes and for
// hand-written MathML in tests; no DTDs, no processing instructions kept.

const NAMED = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'", nbsp: '\u00a0' };

export function decodeEntities(text) {
    return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-zA-Z]+);/g, (whole, body) => {
        if (body[0] === '#') {
            const code = body[1] === 'x' || body[1] === 'X'
                ? parseInt(body.slice(2), 16) : parseInt(body.slice(1), 10);
            return Number.isFinite(code) ? String.fromCodePoint(code) : whole;
        }
        return Object.prototype.hasOwnProperty.call(NAMED, body) ? NAMED[body] : whole;
    });
}

export function escapeText(text) {
    return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

export function escapeAttribute(text) {
    return escapeText(text).replace(/"/g, '&quot;');
}

export function element(name, attrs = {}, children = []) {
    return { name, attrs, children };
}

export function textNode(text) {
    return { text };
}

// Parses the first element of the text (with its descendants). Throws on
// mismatched tags.
export function parseXml(source) {
    let pos = 0;
    const root = element('#root');
    const stack = [root];
    const re = /<!--[\s\S]*?-->|<\?[\s\S]*?\?>|<!\[CDATA\[([\s\S]*?)\]\]>|<!DOCTYPE[^>]*>|<\/\s*([^\s>]+)\s*>|<([^\s/>]+)((?:\s+[^\s=/>]+\s*=\s*(?:"[^"]*"|'[^']*'))*)\s*(\/?)>/g;
    let match;
    while ((match = re.exec(source)) !== null) {
        const top = stack[stack.length - 1];
        if (match.index > pos) {
            const text = decodeEntities(source.slice(pos, match.index));
            if (text.length) top.children.push(textNode(text));
        }
        pos = re.lastIndex;
        if (match[1] !== undefined) {
            top.children.push(textNode(match[1]));
        } else if (match[2] !== undefined) {
            const name = match[2];
            if (top.name !== name) throw new Error(`Unexpected </${name}>`);
            stack.pop();
        } else if (match[3] !== undefined) {
            const attrs = {};
            const attrRe = /([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g;
            let a;
            while ((a = attrRe.exec(match[4] || '')) !== null) {
                attrs[a[1]] = decodeEntities(a[2] !== undefined ? a[2] : a[3]);
            }
            const node = element(match[3], attrs);
            top.children.push(node);
            if (!match[5]) stack.push(node);
        }
    }
    if (stack.length !== 1) throw new Error(`Unclosed <${stack[stack.length - 1].name}>`);
    const first = root.children.find((c) => c.name);
    if (!first) throw new Error('No element');
    return first;
}

// Writes the node without any added white space.
export function serializeXml(node) {
    if (node.text !== undefined) return escapeText(node.text);
    let out = '<' + node.name;
    for (const [key, value] of Object.entries(node.attrs)) {
        out += ` ${key}="${escapeAttribute(String(value))}"`;
    }
    if (!node.children.length) return out + '/>';
    out += '>';
    for (const child of node.children) out += serializeXml(child);
    return out + `</${node.name}>`;
}

// The text of an element's descendants.
export function textContent(node) {
    if (node.text !== undefined) return node.text;
    return node.children.map(textContent).join('');
}

export function childElements(node) {
    return node.children.filter((c) => c.name !== undefined);
}
