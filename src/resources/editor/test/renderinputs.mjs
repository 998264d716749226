// What the render tests go through: whole results, the bench's 5 x 5 table of
// formulas (seed 7) first, then tables of text and mathematics, Markdown
// tables, formulas and text with formulas, and last a table of numbers and
// words as recognition gives one (one cell not plain) with expressions
// after it.
import '../bench/cases.js';

// The application's format options with every format asked for.
export const EVERY_FORMAT = {
    include_mathml_word: true, include_mathml: true, include_asciimath: true, include_latex: true,
    include_svg: true, include_table_html: true, include_tsv: true, include_csv: true, include_smiles: true,
};

export const NUMBERS_AND_WORDS = '\\begin{tabular}{|l|r|r|r|c|}\n\\hline\n'
    + 'City & \\( \\text{Pop} \\) & \\( 2020 \\) & Change & Note \\\\\n\\hline\n'
    + 'Oslo & \\( 709{,}037 \\) & \\( 12.5 \\) & \\( -0.75 \\) & \\( \\text{ok} \\) \\\\\n'
    + 'Lima & \\( 1,234 \\) & \\( .5 \\) & \\( +3 \\) & \\( x^{2} \\) \\\\\n'
    + 'Bergen & \\( 42 \\text{kg} \\) & & \\( \\text{No}12 \\) & 12 \\% \\\\\n'
    + '\\hline\n\\end{tabular}\n\nThen $7$, $x_{1}$, $$-12.5$$ and \\( \\text{done} \\).';

export const INPUTS = [
    { name: '5x5 table of formulas', text: globalThis.renderBenchCases[1].make(1, 7) },
    { name: 'table with text, spans and accents', text: '\\begin{tabular}{|l|c|r|}\n\\hline\n\\multicolumn{2}{|c|}{\\textbf{Head} $x^2$} & na\\"ive \\\\\n\\hline\n\\multirow{2}{*}{$\\alpha + \\beta$} & $\\sqrt{2}$ & 3 \\% \\\\\n & $\\frac{a}{b}$ & \\emph{it} \\\\\n\\hline\n\\end{tabular}' },
    { name: 'Markdown table with mathematics', text: '| a | $|x|$ | c |\n|:--|:-:|--:|\n| $\\frac{1}{2}$ | **b** | `c` |\n| $y_1$ | 2 | \\(z\\) |' },
    { name: 'display formula', text: '$$x = \\frac{-b \\pm \\sqrt{b^2-4ac}}{2a}$$' },
    { name: 'text with inline formulas', text: 'Let $a_1 = 2$ and \\(b^2 \\leq c\\); then\n\n\\begin{align} x &= y \\\\ z &= w \\end{align}' },
    { name: 'formula with an error and a matrix', text: '$\\frac{a}$ and $$\\begin{pmatrix} 1 & 2 \\\\ 3 & 4 \\end{pmatrix} \\color{red}{x}$$' },
    { name: 'table in a table float', text: '\\begin{table}\n\\centering\n\\begin{tabular}{cc}\n$\\int_0^1 f$ & $\\sum_{i=1}^n i$ \\\\\n$\\mathbb{R}$ & text \\\\\n\\end{tabular}\n\\caption{A caption}\n\\end{table}' },
    { name: 'table of numbers and words, then formulas', text: NUMBERS_AND_WORDS },
];
