// The outlines of glyphs and bars as path data moved and scaled in place, so
// that many of them make one path: the web engine makes, styles and lays
// out one element for the glyphs of a whole row instead of one for each.
//
// Drawn as one path with the nonzero rule, outlines cover what they cover
// drawn one by one as long as each is drawn the same way round: the font's
// glyphs go clockwise (seen with y upwards) around what they fill and the
// other way around their holes, and so do the bars written here. A glyph
// that goes the other way round, or whose outline uses anything but lines
// and curves, is left to be drawn on its own.
//
// Coordinates are written in tenths of the font's unit (a thousandth of an
// em), as MathJax writes places: far finer than a device pixel at any size
// text is shown in. Each outline's points are rounded where they are, and
// the steps between them taken from those, so no error adds up along it.

const TOKEN = /[A-Za-z]|[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?/g;
// How many numbers each command takes.
const COUNTS = { M: 2, L: 2, H: 1, V: 1, Q: 4, T: 2, C: 6, S: 4, Z: 0 };

function written(tenths) {
    return String(tenths / 10);
}

function tenths(value) {
    return Math.round(value * 10);
}

// Whether a command's k-th number is an x (H's only one is, V's is not).
function isX(command, k) {
    return command === 'H' || command !== 'V' && k % 2 === 0;
}

// Where an absolute command (upper case) leaves the pen that was at (x, y).
function endOf(command, values, x, y) {
    if (command === 'H') return [values[0], y];
    if (command === 'V') return [x, values[0]];
    return [values[values.length - 2], values[values.length - 1]];
}

// The commands of absolute or relative path data as absolute ones:
// [{ command, values }] with H's and V's single coordinate, or null for data
// this does not read (arcs, or numbers without a command).
function absoluteCommands(d) {
    const tokens = String(d).match(TOKEN) || [];
    const commands = [];
    let x = 0;
    let y = 0;
    let start = [0, 0];
    let command = '';
    for (let i = 0; i < tokens.length;) {
        if (/[A-Za-z]/.test(tokens[i])) command = tokens[i++];
        const upper = command.toUpperCase();
        const count = COUNTS[upper];
        if (count === undefined) return null;
        if (count === 0) {
            commands.push({ command: 'Z', values: [] });
            [x, y] = start;
            continue;
        }
        if (i + count > tokens.length) return null;
        const relative = command !== upper;
        const values = [];
        for (let k = 0; k < count; ++k) {
            const value = Number(tokens[i + k]);
            if (!Number.isFinite(value)) return null;
            values.push(relative ? value + (isX(upper, k) ? x : y) : value);
        }
        i += count;
        [x, y] = endOf(upper, values, x, y);
        commands.push({ command: upper, values });
        if (upper === 'M') {
            start = [x, y];
            // Further pairs after a move draw lines.
            command = relative ? 'l' : 'L';
        }
    }
    return commands;
}

// Twice the signed area of the outline's largest part, taken over its
// points (ends and control points alike): negative for one drawn clockwise
// with y upwards.
function largestPartArea(commands) {
    let largest = 0;
    let points = [];
    const close = () => {
        let area = 0;
        for (let k = 0; k < points.length; ++k) {
            const [x1, y1] = points[k];
            const [x2, y2] = points[(k + 1) % points.length];
            area += x1 * y2 - x2 * y1;
        }
        if (Math.abs(area) > Math.abs(largest)) largest = area;
        points = [];
    };
    let x = 0;
    let y = 0;
    let start = [0, 0];
    for (const { command, values } of commands) {
        if (command === 'Z') {
            close();
            [x, y] = start;
            continue;
        }
        if (command === 'M' && points.length) close();
        if (command === 'H' || command === 'V') {
            points.push(endOf(command, values, x, y));
        } else {
            for (let k = 0; k < values.length; k += 2) points.push([values[k], values[k + 1]]);
        }
        [x, y] = endOf(command, values, x, y);
        if (command === 'M') start = [x, y];
    }
    if (points.length) close();
    return largest;
}

// A glyph's outline scaled: where it starts, in tenths, and the rest
// as relative path data (the same wherever the glyph is placed), or null
// for one that is drawn on its own.
function scaledOutline(d, sx, sy) {
    const commands = absoluteCommands(d);
    if (!commands || !commands.length || commands[0].command !== 'M' || largestPartArea(commands) >= 0) return null;
    let x = 0;
    let y = 0;
    let start = [0, 0];
    let rest = '';
    let first = null;
    for (const { command, values } of commands) {
        if (command === 'Z') {
            rest += 'z';
            [x, y] = start;
            continue;
        }
        const at = values.map((value, k) => tenths(value * (isX(command, k) ? sx : sy)));
        if (first === null) {
            first = [at[0], at[1]];
        } else {
            rest += command.toLowerCase();
            at.forEach((value, k) => {
                rest += (k ? ' ' : '') + written(value - (isX(command, k) ? x : y));
            });
        }
        [x, y] = endOf(command, at, x, y);
        if (command === 'M') start = [x, y];
    }
    return { first, rest };
}

// A place: x -> sx * x + tx, y -> sy * y + ty.
export const HERE = Object.freeze({ sx: 1, sy: 1, tx: 0, ty: 0 });

// `inner` placed within `outer`.
export function within(outer, inner) {
    return {
        sx: outer.sx * inner.sx, sy: outer.sy * inner.sy,
        tx: outer.sx * inner.tx + outer.tx, ty: outer.sy * inner.ty + outer.ty,
    };
}

const TRANSFORM = /^\s*(translate|scale)\s*\(\s*([^,\s)]+)(?:[\s,]+([^,\s)]+))?\s*\)/;

// Places already read, by transform (a drawing repeats a few of them).
const places = new Map();
const PLACES_KEPT = 5000;

// The place a transform attribute gives (translations and scales by
// positive factors), or null for any other transform.
export function placeOf(transform) {
    if (transform === undefined) return HERE;
    let place = places.get(transform);
    if (place === undefined) {
        if (places.size >= PLACES_KEPT) places.clear();
        place = readPlace(transform);
        places.set(transform, place);
    }
    return place;
}

function readPlace(transform) {
    let place = HERE;
    let rest = String(transform);
    while (rest.trim()) {
        const match = TRANSFORM.exec(rest);
        if (!match) return null;
        const a = Number(match[2]);
        const b = match[3] === undefined ? undefined : Number(match[3]);
        if (!Number.isFinite(a) || b !== undefined && !Number.isFinite(b)) return null;
        if (match[1] === 'translate') place = within(place, { sx: 1, sy: 1, tx: a, ty: b ?? 0 });
        else if (a > 0 && (b ?? a) > 0) place = within(place, { sx: a, sy: b ?? a, tx: 0, ty: 0 });
        else return null;
        rest = rest.slice(match[0].length);
    }
    return place;
}

// Outlines already scaled, by path data and then by scale: a few hundred
// in a day's results, but stretched delimiters come in any height, so all
// go once there are this many.
const outlines = new Map();
const OUTLINES_KEPT = 4000;
let outlinesKept = 0;

// How many scaled outlines are kept (for tests).
export function keptOutlineCount() {
    return outlinesKept;
}

function outlineOf(d, sx, sy) {
    let scaled = outlines.get(d);
    if (scaled === undefined) {
        scaled = new Map();
        outlines.set(d, scaled);
    }
    const scale = sx === sy ? sx : sx + ' ' + sy;
    let outline = scaled.get(scale);
    if (outline === undefined) {
        outline = scaledOutline(d, sx, sy);
        if (outlinesKept >= OUTLINES_KEPT) {
            outlines.clear();
            outlinesKept = 0;
            scaled = new Map();
            outlines.set(d, scaled);
        }
        scaled.set(scale, outline);
        ++outlinesKept;
    }
    return outline;
}

// Whether a glyph of this outline joins others (one that goes the other
// way round, or that this does not read, is drawn on its own). Moves and
// scales by positive factors keep the way round.
export function joinsOthers(d) {
    return outlineOf(d, 1, 1) !== null;
}

// The glyph's outline at the place, as path data.
export function glyphAt(d, place) {
    const { first, rest } = outlineOf(d, place.sx, place.sy);
    return 'M' + written(tenths(place.tx) + first[0]) + ' ' + written(tenths(place.ty) + first[1]) + rest;
}

// A rectangle at the place, as path data drawn the glyphs' way round.
export function barAt(x, y, width, height, place) {
    const left = tenths(place.sx * x + place.tx);
    const bottom = tenths(place.sy * y + place.ty);
    const w = tenths(place.sx * width);
    const h = tenths(place.sy * height);
    return 'M' + written(left) + ' ' + written(bottom) + 'v' + written(h) + 'h' + written(w) + 'v' + written(-h) + 'z';
}
