// Tables as values: a table is { align: ['l'|'c'|'r', ...], rows: [[cell]] }
// where a cell is { text, colspan, rowspan } plus the HTML the page shows
// (html) and the HTML for the clipboard (htmlFormat). The writers turn the
// spans into a plain grid first.

function cleanLine(text) {
    return String(text).replace(/[\t\r\n]+/g, ' ').trim();
}

// The table as rows of equal length: a spanned cell keeps its text in its
// first position and leaves the positions it covers empty.
export function toGrid(table) {
    const grid = [];
    const covered = []; // covered[r] = Set of columns taken by row spans from above
    table.rows.forEach((row, r) => {
        const line = [];
        let col = 0;
        const taken = covered[r] || new Set();
        const skipTaken = () => { while (taken.has(col)) { line[col] = ''; col++; } };
        for (const cell of row) {
            skipTaken();
            const colspan = Math.max(1, cell.colspan | 0 || 1);
            const rowspan = Math.max(1, cell.rowspan | 0 || 1);
            for (let k = 0; k < colspan; ++k) {
                line[col + k] = k === 0 ? cell.text : '';
                for (let down = 1; down < rowspan; ++down) {
                    (covered[r + down] = covered[r + down] || new Set()).add(col + k);
                }
            }
            col += colspan;
        }
        skipTaken();
        for (const c of taken) if (line[c] === undefined) line[c] = '';
        for (let c = 0; c < line.length; ++c) if (line[c] === undefined) line[c] = '';
        grid.push(line);
    });
    const width = grid.reduce((m, line) => Math.max(m, line.length), 0);
    for (const line of grid) while (line.length < width) line.push('');
    return grid;
}

export function toTsv(table) {
    return toGrid(table).map((line) => line.map(cleanLine).join('\t')).join('\n');
}

// RFC 4180: fields with a comma, a double quote or a line break are quoted,
// quotes inside are doubled, records end with CRLF between them.
export function csvField(text) {
    const value = String(text);
    return /[",\r\n]/.test(value) ? '"' + value.replace(/"/g, '""') + '"' : value;
}

export function toCsv(table) {
    return toGrid(table).map((line) => line.map((t) => csvField(t.trim())).join(',')).join('\r\n');
}

function markdownCell(text) {
    return cleanLine(text).replace(/\|/g, '\\|');
}

export function toMarkdown(table) {
    const grid = toGrid(table);
    if (!grid.length || !grid[0].length) return '';
    const width = grid[0].length;
    const rule = [];
    for (let c = 0; c < width; ++c) {
        const a = table.align && table.align[c];
        rule.push(a === 'c' ? ':---:' : a === 'r' ? '---:' : '---');
    }
    const line = (cells) => '| ' + cells.map(markdownCell).join(' | ') + ' |';
    return [line(grid[0]), '| ' + rule.join(' | ') + ' |', ...grid.slice(1).map(line)].join('\n');
}

function spanAttributes(cell) {
    let out = '';
    if ((cell.colspan | 0) > 1) out += ` colspan="${cell.colspan | 0}"`;
    if ((cell.rowspan | 0) > 1) out += ` rowspan="${cell.rowspan | 0}"`;
    return out;
}

function alignStyle(table, cell, column) {
    const a = cell.align || (table.align && table.align[column]);
    return a === 'c' ? ' style="text-align: center"' : a === 'r' ? ' style="text-align: right"' : '';
}

// The table as HTML; `field` names the cell member that holds each cell's
// HTML ('html' for the page, 'htmlFormat' for the clipboard).
export function toHtml(table, field = 'htmlFormat', attributes = '') {
    let out = `<table${attributes}>`;
    for (const row of table.rows) {
        out += '<tr>';
        let column = 0;
        for (const cell of row) {
            out += `<td${spanAttributes(cell)}${alignStyle(table, cell, column)}>${cell[field] ?? ''}</td>`;
            column += Math.max(1, cell.colspan | 0 || 1);
        }
        out += '</tr>';
    }
    return out + '</table>';
}
