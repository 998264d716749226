// Where mathematics and LaTeX environments begin and end. Every search here
// remembers what it found for the text it last looked at, so that trying
// every position of a text costs time in proportion to the text, not to its
// square (1 MB of unclosed "\(" is searched once, not once per "\(").

// Environments that MathJax typesets as display mathematics on their own.
export const MATH_ENVIRONMENTS = ['equation', 'equation*', 'align', 'align*', 'alignat', 'alignat*',
    'gather', 'gather*', 'multline', 'multline*', 'flalign', 'flalign*', 'eqnarray', 'eqnarray*',
    'split', 'displaymath', 'math'];

// LaTeX's own names for the delimiters: MathJax has no such environments, so
// their content is handed over as display or inline mathematics.
export const DELIMITER_ENVIRONMENTS = { displaymath: true, math: false };

let memo = { text: null, next: new Map(), ends: new Map() };

function memoFor(text) {
    if (memo.text !== text) memo = { text, next: new Map(), ends: new Map() };
    return memo;
}

// The first index at or after `from` where `needle` occurs, or -1. Queries
// that move forwards through one text reuse the previous answer.
export function nextIndex(text, needle, from) {
    const m = memoFor(text);
    const last = m.next.get(needle);
    if (last && last.from <= from && (last.at < 0 || from <= last.at)) return last.at;
    const at = text.indexOf(needle, from);
    m.next.set(needle, { from, at });
    return at;
}

// The pairs of "\begin{name}" and "\end{name}" of a text, matched in one
// pass: start index of each begin -> { endStart, end }.
function environmentEnds(text, name) {
    const m = memoFor(text);
    let ends = m.ends.get(name);
    if (ends) return ends;
    ends = new Map();
    const re = new RegExp(`\\\\(begin|end)\\s*\\{${name.replace(/\*/g, '\\*')}\\}`, 'g');
    const open = [];
    let match;
    while ((match = re.exec(text)) !== null) {
        if (match[1] === 'begin') open.push(match.index);
        else if (open.length) ends.set(open.pop(), { endStart: match.index, end: re.lastIndex });
    }
    m.ends.set(name, ends);
    return ends;
}

// Where the environment that begins at `start` ("\begin{name}") ends:
// { endStart, end } (the index of its "\end{name}" and just past it) or null.
export function findEnvironmentEnd(text, start, name) {
    return environmentEnds(text, name).get(start) || null;
}

const ENVIRONMENT_AT = /\\begin\s*\{([a-zA-Z]+\*?)\}/y;

// The name of the environment that begins at `pos`, or null.
export function environmentAt(src, pos) {
    ENVIRONMENT_AT.lastIndex = pos;
    const m = ENVIRONMENT_AT.exec(src);
    return m ? m[1] : null;
}

function closeOf(src, pos, open, close, display) {
    let i = pos + open.length;
    for (;;) {
        const at = nextIndex(src, close, i);
        if (at < 0) return null;
        if (close === '$' && src[at - 1] === '\\') { i = at + 1; continue; }
        const tex = src.slice(pos + open.length, at);
        if (!tex.trim()) return null;
        return { tex, display, end: at + close.length };
    }
}

// Where the mathematics that opens at `pos` ends:
// { tex, display, end } or null when it is not closed. The LaTeX delimiter
// environments give their content; the others give the whole environment.
export function scanMath(src, pos) {
    if (src.startsWith('\\(', pos)) return closeOf(src, pos, '\\(', '\\)', false);
    if (src.startsWith('\\[', pos)) return closeOf(src, pos, '\\[', '\\]', true);
    if (src.startsWith('$$', pos)) return closeOf(src, pos, '$$', '$$', true);
    if (src[pos] === '$') {
        if (src[pos + 1] === ' ' || src[pos + 1] === '\n' || src[pos + 1] === undefined) return null;
        const found = closeOf(src, pos, '$', '$', false);
        if (!found || /\s$/.test(found.tex)) return null;
        return found;
    }
    const env = environmentAt(src, pos);
    if (env && MATH_ENVIRONMENTS.includes(env)) {
        const close = findEnvironmentEnd(src, pos, env);
        if (!close) return null;
        if (Object.prototype.hasOwnProperty.call(DELIMITER_ENVIRONMENTS, env)) {
            ENVIRONMENT_AT.lastIndex = pos;
            ENVIRONMENT_AT.exec(src);
            const tex = src.slice(ENVIRONMENT_AT.lastIndex, close.endStart);
            if (!tex.trim()) return null;
            return { tex, display: DELIMITER_ENVIRONMENTS[env], end: close.end };
        }
        return { tex: src.slice(pos, close.end), display: true, end: close.end };
    }
    return null;
}
