// The plain text of LaTeX text (a table cell, for instance) as a spreadsheet
// should receive it: formatting commands gone, text commands, accents and
// ligatures turned into their characters, line breaks as "\n", comments
// dropped, and mathematics kept exactly as written, delimiters included.
import { scanMath } from './delimiters.js';

const ACCENTS = {
    "'": '\u0301', '`': '\u0300', '^': '\u0302', '"': '\u0308', '~': '\u0303', '=': '\u0304',
    '.': '\u0307', u: '\u0306', v: '\u030c', H: '\u030b', c: '\u0327', k: '\u0328', r: '\u030a',
    d: '\u0323', b: '\u0331', t: '\u0361',
};

const SYMBOLS = {
    textbackslash: '\\', textasciitilde: '~', textasciicircum: '^', textunderscore: '_',
    textdollar: '$', textless: '<', textgreater: '>', textbar: '|', textbraceleft: '{',
    textbraceright: '}', textendash: '–', textemdash: '—', textquotedblleft: '“',
    textquotedblright: '”', textquoteleft: '‘', textquoteright: '’', textbullet: '•',
    textdegree: '°', textperiodcentered: '·', textellipsis: '…', ldots: '…', dots: '…',
    textcopyright: '©', copyright: '©', textregistered: '®', texttrademark: '™', S: '§', P: '¶',
    textsection: '§', textparagraph: '¶', pounds: '£', textsterling: '£', euro: '€', texteuro: '€',
    textyen: '¥', textcent: '¢', dag: '†', ddag: '‡', textdagger: '†', textdaggerdbl: '‡',
    guillemotleft: '«', guillemotright: '»', textexclamdown: '¡', textquestiondown: '¿',
    i: 'ı', j: 'ȷ', o: 'ø', O: 'Ø', ae: 'æ', AE: 'Æ', oe: 'œ', OE: 'Œ', aa: 'å', AA: 'Å',
    l: 'ł', L: 'Ł', ss: 'ß', SS: 'SS', LaTeX: 'LaTeX', TeX: 'TeX', textpm: '±', texttimes: '×',
    textdiv: '÷', textmu: 'µ', textonehalf: '½', textperthousand: '‰', checkmark: '✓',
};

const SPACES = new Set(['quad', 'qquad', 'enspace', 'thinspace', 'space', 'nobreakspace', 'hfill', 'hfil']);
const BREAKS = new Set(['newline', 'linebreak', 'par', 'cr', 'tabularnewline']);

// Commands whose arguments are not text: every braced argument is skipped.
const DROPPED = new Set(['label', 'hspace', 'vspace', 'rule', 'phantom', 'hphantom', 'vphantom',
    'footnote', 'index', 'cite', 'nocite', 'color', 'rowcolor', 'cellcolor', 'addlinespace',
    'setlength', 'includegraphics', 'cline', 'cmidrule', 'arrayrulecolor', 'columncolor']);

// Commands whose first arguments are not text; the last one is.
const LEADING_ARGUMENTS = { textcolor: 1, colorbox: 1, fcolorbox: 2, href: 1, parbox: 1, raisebox: 1,
    rotatebox: 1, scalebox: 1, resizebox: 2, foreignlanguage: 1, multicolumn: 2, multirow: 2 };

function isLetter(ch) {
    return ch !== undefined && /[A-Za-z]/.test(ch);
}

// Index just past the group that opens at `start` (a '{'), or -1.
function groupEnd(text, start) {
    let depth = 0;
    for (let i = start; i < text.length; ++i) {
        const ch = text[i];
        if (ch === '\\') { i++; continue; }
        if (ch === '{') depth++;
        else if (ch === '}' && --depth === 0) return i + 1;
    }
    return -1;
}

function skipSpaces(text, i) {
    while (i < text.length && (text[i] === ' ' || text[i] === '\t')) i++;
    return i;
}

// Skips "[...]" arguments and a star after a command.
function skipOptional(text, i) {
    let p = i;
    if (text[p] === '*') p++;
    for (;;) {
        const q = skipSpaces(text, p);
        if (text[q] !== '[') return p;
        const close = text.indexOf(']', q);
        if (close < 0) return p;
        p = close + 1;
    }
}

// Skips `count` braced arguments (or single characters) after a command.
function skipArguments(text, i, count) {
    let p = i;
    for (let k = 0; k < count; ++k) {
        p = skipOptional(text, p);
        const q = skipSpaces(text, p);
        if (text[q] !== '{') return p;
        const end = groupEnd(text, q);
        if (end < 0) return p;
        p = end;
    }
    return p;
}

class Writer {
    constructor() { this.out = ''; }

    text(s) { this.out += s; }

    space() {
        if (this.out && !/[ \n]$/.test(this.out)) this.out += ' ';
    }

    newline() {
        this.out = this.out.replace(/ +$/, '') + '\n';
    }
}

// Reads the accented letter after an accent command at `i`: { letter, end }.
function accentArgument(text, i, letterCommand) {
    let p = letterCommand ? skipSpaces(text, i) : i;
    let braced = false;
    if (text[p] === '{') { braced = true; p++; }
    let letter = text[p];
    let q = p + 1;
    if (letter === '\\' && (text[p + 1] === 'i' || text[p + 1] === 'j') && !isLetter(text[p + 2])) {
        letter = text[p + 1];
        q = p + 2;
    }
    if (letter === undefined) return { letter: '', end: p };
    if (braced) {
        q = skipSpaces(text, q);
        if (text[q] === '}') q++;
    }
    return { letter, end: q };
}

export function latexToText(source) {
    const text = String(source);
    const w = new Writer();
    let i = 0;
    while (i < text.length) {
        const ch = text[i];
        if (ch === '$' || ch === '\\' && (text[i + 1] === '(' || text[i + 1] === '[' || text.startsWith('\\begin', i))) {
            const math = scanMath(text, i);
            if (math) {
                w.text(text.slice(i, math.end));
                i = math.end;
                continue;
            }
        }
        if (ch === '%') {
            // A comment runs to the end of the line and takes the line break.
            const end = text.indexOf('\n', i);
            i = end < 0 ? text.length : skipSpaces(text, end + 1);
            continue;
        }
        if (ch === '\\') {
            i = command(text, i, w);
            continue;
        }
        if (ch === '{' || ch === '}') { i++; continue; }
        if (ch === '~') { w.text(' '); i++; continue; }
        if (ch === '-' && text[i + 1] === '-') {
            const em = text[i + 2] === '-';
            w.text(em ? '—' : '–');
            i += em ? 3 : 2;
            continue;
        }
        if (ch === '`' && text[i + 1] === '`') { w.text('“'); i += 2; continue; }
        if (ch === "'" && text[i + 1] === "'") { w.text('”'); i += 2; continue; }
        if (/\s/.test(ch)) {
            // One line break in the source is a space; an empty line is a
            // paragraph, which a cell shows as a line break.
            let j = i;
            let lines = 0;
            while (j < text.length && /\s/.test(text[j])) { if (text[j] === '\n') lines++; j++; }
            if (lines > 1) w.newline(); else w.space();
            i = j;
            continue;
        }
        w.text(ch);
        i++;
    }
    return w.out.replace(/ *\n */g, '\n').replace(/^[ \n]+|[ \n]+$/g, '').normalize('NFC');
}

// Handles the command at `i` (a backslash) and returns where reading goes on.
function command(text, i, w) {
    const next = text[i + 1];
    if (next === undefined) return i + 1;
    if (next === '\\') {
        w.newline();
        return skipOptional(text, i + 2);
    }
    if ('&%$#_{}'.includes(next)) { w.text(next); return i + 2; }
    if (' ,;:>'.includes(next) || next === '\n' || next === '\t') { w.space(); return i + 2; }
    if ('!@/-'.includes(next)) return i + 2;
    if (!isLetter(next)) {
        if (ACCENTS[next]) {
            const { letter, end } = accentArgument(text, i + 2, false);
            w.text((letter + ACCENTS[next]).normalize('NFC'));
            return end;
        }
        w.text(next);
        return i + 2;
    }
    let j = i + 1;
    while (isLetter(text[j])) j++;
    const name = text.slice(i + 1, j);
    if (ACCENTS[name] && name.length === 1) {
        const { letter, end } = accentArgument(text, j, true);
        w.text((letter + ACCENTS[name]).normalize('NFC'));
        return end;
    }
    // A control word swallows the spaces after it.
    const after = skipSpaces(text, j);
    if (Object.prototype.hasOwnProperty.call(SYMBOLS, name)) {
        w.text(SYMBOLS[name]);
        return text[after] === '{' && text[after + 1] === '}' ? after + 2 : after;
    }
    if (SPACES.has(name)) { w.space(); return after; }
    if (BREAKS.has(name)) { w.newline(); return after; }
    if (name === 'verb') {
        const delimiter = text[j];
        const end = delimiter ? text.indexOf(delimiter, j + 1) : -1;
        if (end < 0) return j;
        w.text(text.slice(j + 1, end));
        return end + 1;
    }
    if (DROPPED.has(name)) return skipArguments(text, j, name === 'setlength' ? 2 : name === 'rule' ? 2 : 1);
    if (LEADING_ARGUMENTS[name]) return skipArguments(text, j, LEADING_ARGUMENTS[name]);
    // Any other command (\textbf, \emph, \makecell, \bfseries...): its name
    // goes, its arguments stay as text.
    return skipOptional(text, after);
}
