// The inputs of the page's render benchmarks, shared by the one in Node
// (render.bench.mjs) and the one in the program's web engine
// (bench/bench_editorpage.cpp, which hands this file to the loaded page):
// a plain script, no module, that leaves them on globalThis.renderBenchCases.
// Each case makes its input from a size and a seed: the same shape for every
// seed, with other numbers in it, so that a page that remembers what it
// converted meets each seed's input as new.
(function () {
    function typical(size, seed) {
        return `$$x_{${seed}} = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$`;
    }

    function table(n, seed) {
        const rows = [];
        for (let r = 0; r < n; ++r) {
            const cells = [];
            for (let c = 0; c < n; ++c) cells.push(`$a_{${r}${c}} = \\frac{${r + seed}}{${c + 1}}$`);
            rows.push(cells.join(' & ') + ' \\\\');
        }
        return `\\begin{tabular}{${'c'.repeat(n)}}\n\\hline\n${rows.join('\n')}\n\\hline\n\\end{tabular}`;
    }

    // A table of measured values as recognition writes one: every cell a
    // number in inline mathematics, a column each of whole numbers,
    // decimals, negative numbers, thousands with a separator and large
    // decimals.
    function numbers(n, seed) {
        const rows = [];
        for (let r = 0; r < n; ++r) {
            const cells = [];
            for (let c = 0; c < n; ++c) {
                const value = (seed * 7919 + r * 104729 + c * 1299709) % 1000000;
                const forms = [
                    String(value % 1000),
                    (value / 1000).toFixed(2),
                    `-${(value % 10000) / 100}`,
                    `${Math.floor(value / 1000) + 1}{,}${String(value % 1000).padStart(3, '0')}`,
                    `${Math.floor(value / 100)}.${value % 100}`,
                ];
                cells.push(`\\( ${forms[c % forms.length]} \\)`);
            }
            rows.push(cells.join(' & ') + ' \\\\');
        }
        return `\\begin{tabular}{|${'c|'.repeat(n)}}\n\\hline\n${rows.join('\n\\hline\n')}\n\\hline\n\\end{tabular}`;
    }

    function formula(size, seed) {
        let tex = '';
        for (let i = 0; tex.length < size; ++i) tex += `x_{${i}}^{2} + \\frac{a_{${i + seed}}}{b+${i}} - `;
        return `$$${tex}1$$`;
    }

    function unclosed(size, seed) {
        return `\\( y_{${seed}} ` + '\\( x '.repeat(Math.ceil(size / 5)).slice(0, size);
    }

    // Nesting by depth: each case's last depth is the deepest that an
    // expression within the bound (8,000 characters) reaches and that MathJax
    // converts (deeper, it runs out of stack and the render shows the source).
    const nestings = {
        fractions: (d) => '\\frac{1}{'.repeat(d) + 'x' + '}'.repeat(d),
        'left-right': (d) => '\\left( '.repeat(d) + 'x' + ' \\right)'.repeat(d),
        superscripts: (d) => '{x^'.repeat(d) + 'y' + '}'.repeat(d),
        roots: (d) => '\\sqrt{'.repeat(d) + 'x' + '}'.repeat(d),
        braces: (d) => '{'.repeat(d) + 'x' + '}'.repeat(d),
        matrices: (d) => '\\begin{pmatrix}'.repeat(d) + 'x' + '\\end{pmatrix}'.repeat(d),
    };

    function nested(kind) {
        return (depth, seed) => `$$${seed} + ${nestings[kind](depth)}$$`;
    }

    function inline(count, seed) {
        const parts = [];
        for (let i = 0; i < count; ++i) parts.push(`where $x_{${i}} = ${i + seed}$`);
        return parts.join(' ');
    }

    globalThis.renderBenchCases = [
        { name: 'typical formula', make: typical, sizes: [1], target: 20, runs: 30 },
        { name: '5x5 table, a formula per cell', make: (n, seed) => table(5, seed), sizes: [1], target: 20, runs: 30 },
        { name: '5x5 table of numbers', make: (n, seed) => numbers(5, seed), sizes: [1], target: 10, runs: 30 },
        { name: 'display formula (bytes)', make: formula, sizes: [1200, 2400, 4800, 7900, 10000, 20000], target: 1000, runs: 5 },
        { name: 'unclosed \\( (bytes)', make: unclosed, sizes: [250000, 500000, 1000000], target: 1000, runs: 3 },
        { name: 'inline formulas', make: inline, sizes: [2500, 5000, 10000], target: 1000, runs: 3 },
        { name: 'nested \\frac (depth)', make: nested('fractions'), sizes: [95, 190, 380], target: 1000, runs: 3 },
        { name: 'nested \\left( \\right) (depth)', make: nested('left-right'), sizes: [100, 200, 400], target: 1000, runs: 3 },
        { name: 'nested superscripts (depth)', make: nested('superscripts'), sizes: [50, 100, 200], target: 1000, runs: 3 },
        { name: 'nested \\sqrt (depth)', make: nested('roots'), sizes: [100, 200, 400], target: 1000, runs: 3 },
        { name: 'nested braces (depth)', make: nested('braces'), sizes: [100, 200, 400], target: 1000, runs: 3 },
        { name: 'nested pmatrix (depth)', make: nested('matrices'), sizes: [25, 50, 100], target: 1000, runs: 3 },
    ];
    // The warm-up input: the engines meet every shape once first (a number
    // in mathematics too, which is written without MathJax).
    globalThis.renderBenchWarmUp = (i) => `$$x_${i} + \\frac{a}{b}$$ and | a | b |\n|---|---|\n| $y$ | $-1{,}${100 + i}.5$ |`;
})();
