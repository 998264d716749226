// The AsciiMath the page writes, read back by MathJax's own AsciiMath input:
// the same mathematics, token by token.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { texToMathml } from '../src/math.js';
import { mathmlToAsciiMath, internals } from '../src/asciimath.js';
import { asciiMathToMathml, canonicalMath, describe, withLoneBrackets } from './mathcompare.mjs';

// LaTeX as results hold it: the shapes that went wrong before (operators
// that fuse, slashes, bracketed scripts, empty bases, numbered equations,
// ragged tables, operator names, under-accents, numbers apart) and the
// common ones (fractions, roots, limits, matrices, cases, accents, fonts,
// chemistry).
const LATEX = [
    String.raw`x = \frac{-b \pm \sqrt{b^2-4ac}}{2a}`,
    String.raw`e^{i\pi} + 1 = 0`,
    String.raw`\int_{-\infty}^{\infty} e^{-x^2}\,dx = \sqrt{\pi}`,
    String.raw`\sum_{n=1}^{\infty} \frac{1}{n^2} = \frac{\pi^2}{6}`,
    String.raw`\prod_{k=1}^{n} k = n!`,
    String.raw`\lim_{n\to\infty}\left(1+\frac{1}{n}\right)^n = e`,
    String.raw`f'(x) = \lim_{h \to 0} \frac{f(x+h)-f(x)}{h}`,
    String.raw`\frac{\partial^2 u}{\partial t^2} = c^2 \nabla^2 u`,
    String.raw`\nabla \cdot \mathbf{E} = \frac{\rho}{\varepsilon_0}`,
    String.raw`\oint_C \mathbf{F}\cdot d\mathbf{r}`,
    String.raw`\mathbb{E}[X] = \sum_i x_i p_i`,
    String.raw`P(A \mid B) = \frac{P(B \mid A)P(A)}{P(B)}`,
    String.raw`\binom{n}{k} = \frac{n!}{k!(n-k)!}`,
    String.raw`(a+b)^n = \sum_{k=0}^{n}\binom{n}{k}a^{k}b^{n-k}`,
    String.raw`\sqrt[n]{x^m} = x^{m/n}`,
    String.raw`\log_b(xy) = \log_b x + \log_b y`,
    String.raw`\sin^2\theta + \cos^2\theta = 1`,
    String.raw`\tan\alpha = \frac{\sin\alpha}{\cos\alpha}`,
    String.raw`\begin{pmatrix} a & b \\ c & d \end{pmatrix}^{-1} = \frac{1}{ad-bc}\begin{pmatrix} d & -b \\ -c & a \end{pmatrix}`,
    String.raw`\det\begin{vmatrix} a & b \\ c & d \end{vmatrix} = ad - bc`,
    String.raw`A = \begin{bmatrix} 1 & 2 & 3 \\ 4 & 5 & 6 \end{bmatrix}`,
    String.raw`|x| = \begin{cases} x & \text{if } x \ge 0 \\ -x & \text{otherwise} \end{cases}`,
    String.raw`\begin{aligned} (a+b)^2 &= a^2 + 2ab + b^2 \\ &= b^2 + 2ab + a^2 \end{aligned}`,
    String.raw`\begin{align} x &= 1 \\ y &= 2 \nonumber \\ z &= 3 \end{align}`,
    String.raw`\begin{gather} a = b \\ c = d \end{gather}`,
    String.raw`E = mc^2 \tag{1.1}`,
    String.raw`\begin{equation} F = ma \end{equation}`,
    String.raw`\vec{F} = m\vec{a}`,
    String.raw`\hat{n}\cdot\hat{m}`,
    String.raw`\bar{x} = \frac{1}{n}\sum_{i=1}^n x_i`,
    String.raw`\dot{x} = v, \quad \ddot{x} = a`,
    String.raw`\overline{AB} \parallel \overline{CD}`,
    String.raw`\underline{x}`,
    String.raw`\overbrace{1+2+\cdots+n}^{n}`,
    String.raw`\underbrace{a+a+\cdots+a}_{k\ \text{times}}`,
    String.raw`\operatorname{argmax}_x f(x)`,
    String.raw`\inf_{x \in S} f(x) \le \sup_{x \in S} f(x)`,
    String.raw`\limsup_{n\to\infty} a_n`,
    String.raw`\max(a,b) + \min(a,b) = a+b`,
    String.raw`\gcd(a,b)\cdot\operatorname{lcm}(a,b) = ab`,
    String.raw`a \equiv b \pmod{n}`,
    String.raw`a \bmod n`,
    String.raw`x \in \mathbb{R}, \; y \in \mathbb{C}`,
    String.raw`A \subseteq B \cup C`,
    String.raw`\forall \epsilon > 0 \; \exists \delta > 0`,
    String.raw`\neg (p \land q) \iff \neg p \lor \neg q`,
    String.raw`f: X \to Y`,
    String.raw`x \mapsto x^2`,
    String.raw`a \ne b, \; a \approx b, \; a \sim b, \; a \cong b`,
    String.raw`\{x \in \mathbb{Z} : x > 0\}`,
    String.raw`\langle u, v \rangle = \|u\|\|v\|\cos\theta`,
    String.raw`\lfloor x \rfloor + \lceil y \rceil`,
    String.raw`\left\| x \right\|_2`,
    String.raw`t > -2`,
    String.raw`3 + -4`,
    String.raw`a/b`,
    String.raw`f^{(n)}(a)`,
    String.raw`{}^{14}_{6}\mathrm{C}`,
    String.raw`\mathrm{d}x`,
    String.raw`\frac{\mathrm{d}y}{\mathrm{d}x}`,
    String.raw`x_{i,j}^{2}`,
    String.raw`{x_i}^2`,
    String.raw`x^{y^z}`,
    String.raw`e^{-\frac{x^2}{2\sigma^2}}`,
    String.raw`\frac{1}{1+\frac{1}{x}}`,
    String.raw`\sqrt{1+\sqrt{2}}`,
    String.raw`\cancel{x}`,
    String.raw`\boxed{x = 2}`,
    String.raw`\text{speed} = \frac{\text{distance}}{\text{time}}`,
    String.raw`1\ 000\ 000`,
    String.raw`3.14159`,
    String.raw`0.5 \times 10^{-3}`,
    String.raw`\frac{a}{b} / \frac{c}{d}`,
    String.raw`[0, 1) \cup (2, 3]`,
    String.raw`\left[ \frac{a}{b} \right]`,
    String.raw`\left( x \right)`,
    String.raw`\left. \frac{df}{dx} \right|_{x=0}`,
    String.raw`\int_a^b f(x)\,dx = F(b) - F(a)`,
    String.raw`\iint_D f\,dA`,
    String.raw`\alpha\beta\gamma\delta\epsilon\zeta\eta\theta\iota\kappa\lambda\mu`,
    String.raw`\nu\xi\pi\rho\sigma\tau\upsilon\phi\chi\psi\omega`,
    String.raw`\Gamma\Delta\Theta\Lambda\Xi\Pi\Sigma\Phi\Psi\Omega`,
    String.raw`\varepsilon\vartheta\varphi\varrho\varsigma`,
    String.raw`\aleph_0`,
    String.raw`\hbar\omega`,
    String.raw`\ell^2`,
    String.raw`\mathcal{L}\{f\}`,
    String.raw`\mathfrak{g}`,
    String.raw`\mathbf{v} = (v_1, v_2, v_3)`,
    String.raw`\boldsymbol{\alpha}`,
    String.raw`\mathsf{T}`,
    String.raw`\mathtt{x}`,
    String.raw`x \leftarrow y \rightarrow z \Leftarrow w \Rightarrow v \Leftrightarrow u`,
    String.raw`a \cdot b \times c \div d`,
    String.raw`a \oplus b \otimes c`,
    String.raw`p \implies q`,
    String.raw`\emptyset \neq \{\}`,
    String.raw`\infty - \infty`,
    String.raw`\triangle ABC \cong \triangle DEF`,
    String.raw`\angle ABC = 90^\circ`,
    String.raw`5!\,!`,
    String.raw`x' + y'' + z'''`,
    String.raw`\ce{H2O}`,
    String.raw`\ce{H2SO4}`,
    String.raw`\ce{2H2 + O2 -> 2H2O}`,
    String.raw`\ce{Fe^{3+}}`,
    String.raw`\ce{SO4^2-}`,
    String.raw`\ce{CuSO4*5H2O}`,
    String.raw`\ce{^{14}_{6}C}`,
    String.raw`\ce{A <=> B}`,
    String.raw`\ce{NH4+}`,
    String.raw`x^2 + y^2 = r^2 \quad (r>0)`,
    String.raw`\frac{n!}{k!\,(n-k)!}`,
    String.raw`a_1, a_2, \ldots, a_n`,
    String.raw`1 + 2 + \cdots + n`,
    String.raw`\begin{array}{cc} 1 & 2 \\ 3 & 4 \end{array}`,
    String.raw`\begin{matrix} a & b \\ c & d \end{matrix}`,
    String.raw`\begin{pmatrix} 1 \\ 2 \\ 3 \end{pmatrix}`,
    String.raw`\begin{pmatrix} 1 & 2 & 3 \end{pmatrix}`,
    String.raw`\begin{pmatrix} a & b \\ c \end{pmatrix}`,
    String.raw`\begin{Vmatrix} a & b \\ c & d \end{Vmatrix}`,
    String.raw`\left\{ \begin{array}{l} x + y = 1 \\ x - y = 0 \end{array} \right.`,
    String.raw`\overset{\mathrm{def}}{=}`,
    String.raw`\underset{x}{\arg\min}`,
    String.raw`\xrightarrow{f}`,
    String.raw`\stackrel{?}{=}`,
    String.raw`\frac{\partial f}{\partial x}\bigg|_{x=0}`,
    String.raw`\sum_{\substack{i<j \\ i,j \in S}} a_{ij}`,
    String.raw`\begin{aligned} f &= (a \\ &+ b) \end{aligned}`,
    String.raw`\begin{pmatrix} a, b & c \end{pmatrix}`,
    String.raw`\begin{pmatrix} (a,b) & (c,d) \end{pmatrix}`,
    String.raw`\left( (a,b),(c,d) \right)`,
    String.raw`\text{say "hi" (now)}`,
    String.raw`\left( x \right.`,
    String.raw`]a,b[`,
    String.raw`x^{[a,b]}`,
    String.raw`\frac{[a,b]}{2}`,
    String.raw`e^{(a,b)}`,
    String.raw`\begin{pmatrix}\begin{pmatrix}a&b\\c&d\end{pmatrix} & 0 \\ 0 & 1\end{pmatrix}`,
    String.raw`a \setminus b`,
    String.raw`x \,:\, y`,
    String.raw`\# \% \& \$`,
    String.raw`\{ a \}^2`,
    String.raw`x_{\text{max}}`,
    String.raw`\left| \frac{a}{b} \right|`,
    String.raw`|a|b|c|`,
    String.raw`\lvert x \rvert`,
    String.raw`\|x\|^2`,
    String.raw`x\ \text{and}\ y`,
    String.raw`f\circ g`,
    String.raw`A^\top`,
    String.raw`x^\prime`,
    String.raw`a:=b`,
    String.raw`o+1`,
    String.raw`x<-y`,
    String.raw`\not\in A`,
    String.raw`\overrightarrow{AB}`,
    String.raw`\widetilde{x}`,
    String.raw`\check{x}+\breve{y}+\acute{z}+\grave{w}`,
    String.raw`\operatorname*{arg\,max}_x f`,
    String.raw`\sideset{_a^b}{_c^d}\sum`,
    String.raw`\prescript{14}{6}{C}`,
    String.raw`\xleftarrow[a]{b}`,
    String.raw`\tfrac12+\dfrac{1}{2}+\cfrac{1}{1+x}`,
    String.raw`{n \choose k}`,
    String.raw`\color{red}{x}+\textcolor{blue}{y}`,
    String.raw`\iiint`,
    String.raw`\bigl( x \bigr)`,
    String.raw`\Big| x \Big|`,
    String.raw`\left\langle x \right\rangle`,
    String.raw`a\dots b\vdots\ddots`,
    String.raw`45^\circ`,
    String.raw`\subsetneq\supsetneq\nsubseteq`,
    String.raw`\leqslant\geqslant\ll\gg`,
    String.raw`\Re\Im\wp\imath`,
    String.raw`\mathbb{1}`,
    String.raw`x \overset{!}{=} y`,
    String.raw`\ce{->[\Delta]}`,
    String.raw`\ce{Na+ + Cl- -> NaCl}`,
    String.raw`\ce{H2O(l)}`,
    String.raw`\pu{10 kg m/s^2}`,
    String.raw`\begin{smallmatrix} a & b \\ c & d \end{smallmatrix}`,
    String.raw`\begin{array}{c|c} a & b \\ \hline c & d \end{array}`,
    String.raw`\begin{split} a &= b \\ &= c \end{split}`,
    String.raw`\begin{multline} a + b \\ + c \end{multline}`,
    String.raw`\begin{alignat}{2} a &= b & c &= d \end{alignat}`,
    String.raw`\sum_{\begin{subarray}{c} i \\ j \end{subarray}}`,
    String.raw`\mathbf{\hat{x}}`,
    String.raw`\vec{\nabla}\times\vec{B}`,
    String.raw`P\!\left(X\right)`,
    String.raw`a \pmod{b}`,
    String.raw`\overline{\overline{A}}`,
    String.raw`\int\limits_0^1`,
    String.raw`\arg z + \deg p + \ker f + \Pr(A)`,
    String.raw`x^- y`,
    String.raw`\sin x_1 + \cos \frac{a}{b}`,
    String.raw`\begin{pmatrix} \log_2 & x \\ y & z \end{pmatrix}`,
    String.raw`\frac{a}{\log^{2}} b`,
    String.raw`\frac{1}{x\,'}`,
    String.raw`\left( a \right) {}_{x}`,
    String.raw`> \frac{\to}{/}`,
    String.raw`x^{\text{(}} + y_{[}`,
    String.raw`\frac{a}{b} \cdot \frac{c}{d}`,
    // Operators and relations of several symbols in one, primes, quads in
    // matrix rows.
    String.raw`a \sim\simeq b`,
    String.raw`x \le\le y \to\to z`,
    String.raw`a \lessgtr b \gtrless c \lesssim d \gtrsim e`,
    String.raw`a \prec b \succ c \preceq d \succeq e`,
    String.raw`A \perp B \parallel C \vdash D \models E`,
    String.raw`a \propto b \asymp c \doteq d \bowtie e`,
    String.raw`f''(x) + g'''(t) + h_1'(s)`,
    String.raw`y^{\prime\prime} + {y'}^2`,
    String.raw`\frac{d}{dx} f'(x) = f''(x)`,
    String.raw`u'_n \to u'`,
    String.raw`\begin{pmatrix} a \quad b & c \\ d & e \qquad \end{pmatrix}`,
    String.raw`\begin{bmatrix} \quad & 1 \\ 2 & \quad \end{bmatrix}`,
    String.raw`\begin{cases} 1, & \quad x>0 \\ 0, & \quad \text{else} \end{cases}`,
    String.raw`\begin{aligned} x &= 1 \quad (a) \\ y &= 2 \quad (b) \end{aligned}`,
    String.raw`\left( (a,b),\quad(c,d) \right)`,
    String.raw`\begin{pmatrix} (a,b) & \quad (c,d) \end{pmatrix}`,
    String.raw`\tilde{x} \simeq \hat{y} \approx \bar{z}`,
    String.raw`\vec{a} \perp \vec{b} \iff \vec{a}\cdot\vec{b} = 0`,
];

// MathML as other inputs write it: several symbols in one operator.
const MATHML = [
    '<math><mi>a</mi><mo>&lt;=</mo><mi>b</mi></math>',
    '<math><mi>a</mi><mo>&gt;=</mo><mi>b</mi><mo>!=</mo><mi>c</mi></math>',
    '<math><mi>f</mi><mo>:</mo><mi>A</mi><mo>-&gt;</mo><mi>B</mi></math>',
    '<math><mi>a</mi><mo>&#x223C;&#x2243;</mo><mi>b</mi></math>',
    '<math><mi>a</mi><mo>&lt;&lt;</mo><mi>b</mi><mo>==</mo><mi>c</mi></math>',
    '<math><msup><mi>x</mi><mo>&lt;=</mo></msup></math>',
    '<math><mi>x</mi><mo>:=</mo><mn>1</mn></math>',
    '<math><msup><mi>f</mi><mo>&#x2032;&#x2032;</mo></msup><mo>(</mo><mi>x</mi><mo>)</mo></math>',
];

// AsciiMath in its own notation: its MathML must survive our writer.
const ASCIIMATH = [
    String.raw`sum_(i=1)^n i^3=((n(n+1))/2)^2`,
    String.raw`int_0^1 f(x)dx`,
    String.raw`[[a,b],[c,d]]((n),(k))`,
    String.raw`1/x={(1,text{if } x!=0),(text{undefined},if x=0):}`,
    String.raw`a//b`,
    String.raw`(a/b)/(c/d)`,
    String.raw`a/b/c/d`,
    String.raw`((a*b))/c`,
    String.raw`sqrt sqrt root3x`,
    String.raw`<< a,b >> and {:(x,y),(u,v):}`,
    String.raw`(a,b]={x in RR | a < x <= b}`,
    String.raw`abc-123.45^-1.1`,
    String.raw`hat(ab) bar(xy) ulA vec v dotx ddot y`,
    String.raw`bb{AB3}.bbb(AB].cc(AB).fr{AB}.tt[AB].sf(AB)`,
    String.raw`stackrel"def"= or stackrel(def)(=) or overset(def)(=)`,
    String.raw`underset(a)(b)`,
    String.raw`obrace(1+2)^(text{sum}) ubrace(3+4)_(text{sum})`,
    String.raw`lim_(N->oo) sum_(i=0)^N`,
    String.raw`f^(-1)(x)`,
    String.raw`(x+1)^2`,
    String.raw`|x|+|y|`,
    String.raw`floor(x) ceil(y) abs(z) norm(v)`,
    String.raw`color(red)(x) + cancel(y)`,
    String.raw`x_1^2 + x_2^2`,
    String.raw`e^(i pi)`,
    String.raw`sin^-1(x)`,
    String.raw`log_2 x`,
    String.raw`d/dx f(x)`,
    String.raw`(del f)/(del x)`,
    String.raw`x in A nn B uu C`,
    String.raw`AA x EE y`,
    String.raw`RR NN ZZ QQ CC`,
    String.raw`alpha beta gamma Gamma delta Delta`,
    String.raw`a -> b => c <=> d`,
    String.raw`a <= b >= c != d`,
    String.raw`a -= b ~= c ~~ d prop e`,
    String.raw`O/ oo aleph del grad`,
    String.raw`3xx4 -: 2 ** 1`,
    String.raw`|__ x __| |~ y ~|`,
    String.raw`(: a, b :)`,
    String.raw`f(x)=x^2 quad x in [0,1]`,
    String.raw`"text with spaces" + x`,
    String.raw`2^10 = 1024`,
    String.raw`sqrt(x^2+y^2)`,
    String.raw`root(3)(8)=2`,
    String.raw`1/2+1/3=5/6`,
    String.raw`x^(2y)`,
    String.raw`x_(ij)`,
    String.raw`(1,2,3)`,
    String.raw`[(1,2),(3,4)]`,
    String.raw`((1,0,0),(0,1,0),(0,0,1))`,
    String.raw`{(x,y),(z,w):}`,
    String.raw`a_1,...,a_n`,
    String.raw`1+2+cdots+n`,
    String.raw`sin x + cos x`,
    String.raw`tan(theta)=(sin theta)/(cos theta)`,
    String.raw`ln(e)=1`,
    String.raw`det(A)`,
    String.raw`min(a,b) max(a,b)`,
    String.raw`gcd(12,18)=6`,
    String.raw`x mod 3`,
    String.raw`dim V`,
];

// Written, read back by MathJax's AsciiMath input, and compared: `same`
// when it is the same mathematics, `closest` when it differs only by lone
// brackets written as text.
function roundTrip(mathml) {
    const written = mathmlToAsciiMath(mathml);
    const meant = canonicalMath(mathml);
    const read = canonicalMath(asciiMathToMathml(written));
    const before = describe(meant);
    const after = describe(read);
    const same = before === after;
    const closest = !same && describe(withLoneBrackets(meant)) === describe(withLoneBrackets(read));
    return { written, before, after, same, closest };
}

function checkAll(t, inputs, toMathml) {
    const failures = [];
    let same = 0;
    for (const input of inputs) {
        const r = roundTrip(toMathml(input));
        if (r.same) same++;
        else if (!r.closest) failures.push(`${input}\n  wrote ${r.written}\n  meant ${r.before}\n  reads ${r.after}`);
    }
    t.diagnostic(`${same} of ${inputs.length} (${(100 * same / inputs.length).toFixed(1)}%) read back as the same mathematics; `
        + `${inputs.length - same - failures.length} as the closest AsciiMath can say (a lone bracket as text)`);
    assert.deepEqual(failures, []);
}

test('AsciiMath of LaTeX reads back as the same mathematics', (t) => {
    checkAll(t, LATEX, (tex) => texToMathml(tex, true));
});

test('AsciiMath of inline LaTeX reads back as the same mathematics', (t) => {
    // Inline, limits become scripts; a third of the table shows it.
    checkAll(t, LATEX.filter((_tex, i) => i % 3 === 0), (tex) => texToMathml(tex, false));
});

test('AsciiMath of MathML as other inputs write it reads back as the same mathematics', (t) => {
    checkAll(t, MATHML, (mathml) => mathml);
});

test('AsciiMath survives MathML -> AsciiMath -> MathML', (t) => {
    checkAll(t, ASCIIMATH, asciiMathToMathml);
});

test('AsciiMath says the faulty shapes as the reader expects them', () => {
    const cases = [
        ['t>-2', 't> -2'],
        ['3+-4', '3+ -4'],
        ['a/b', 'a//b'],
        ['f^{(n)}(a)', 'f^((n))(a)'],
        ['{}^{14}_{6}\\mathrm{C}', '{::}_6^14 C'],
        ['\\begin{equation}E=mc^2\\end{equation}', 'E=m c^2 quad "(1)"'],
        ['E=mc^2 \\tag{3}', 'E=m c^2 quad "(3)"'],
        ['\\begin{array}{c} x \\end{array}', 'x'],
        ['\\begin{pmatrix} a & b \\\\ c \\end{pmatrix}', '((a,b),(c,))'],
        ['\\inf_x f', '"inf"_x f'],
        ['\\limsup_n a_n', '"lim sup"_n a_n'],
        ['\\underline{AB}', 'ul(A B)'],
        ['\\underset{\\to}{v}', 'underset(->)(v)'],
        ['12\\ 34', '12 34'],
        ['(a+b)^2', '(a+b)^2'],
        ['|x|^2', '|x|^2'],
        ['\\ce{SO4^2-}', '"SO"_4^(2-)'],
        ["f'(x)", "f^'(x)"],
        ["x''", "x^('')"],
        ["u'_n", "u_n^'"],
        ['a \\sim\\simeq b', 'a~≃b'],
        // A quad in a matrix cell is a plain space, where readers fail on a
        // named space; outside cells it stays.
        ['\\begin{pmatrix} a & \\quad b \\\\ c & d \\end{pmatrix}', '((a,b),(c,d))'],
        ['\\begin{pmatrix} a \\quad b & c \\\\ d & e \\qquad \\end{pmatrix}', '((a b,c),(d,e))'],
        ['\\begin{alignedat}{2} a &= b &\\quad c &= d \\end{alignedat}', '{:(a,=b,c,=d):}'],
        ['\\begin{split} a &= b \\quad c \\\\ &= d \\end{split}', '{:(a,=b c),(,=d):}'],
        ['\\begin{aligned} x &\\equiv 1 \\pmod{3} \\\\ y &\\equiv 2 \\pmod 5 \\end{aligned}', '{:(x,-=1 (mod3)),(y,-=2 (mod5)):}'],
        ['x \\quad y \\qquad z', 'x quad y qquad z'],
        // A number with grouped digits is the one number it is.
        ['1{,}000.10', '1,000.10'],
        ['12{,}345{,}678', '12,345,678'],
    ];
    for (const [tex, expected] of cases) assert.equal(mathmlToAsciiMath(texToMathml(tex, true)), expected, tex);
});

test('every named symbol reads back as its character', () => {
    for (const [ch, name] of internals.NAME_OF) {
        const mathml = `<math><mi>x</mi><mo>${ch.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</mo><mi>y</mi></math>`;
        const r = roundTrip(mathml);
        assert.ok(r.same, `${ch} as ${name}: ${r.written} reads ${r.after}`);
    }
});

// Random expressions from a fixed seed: shapes nobody thought of, as a
// recognition result may hold them.
function randomExpressions(count, seed) {
    let state = seed;
    const next = (n) => {
        state = (state * 1103515245 + 12345) % 2147483648;
        return state % n;
    };
    const atoms = ['x', 'y', '2', '10', '\\alpha', '+', '-', '=', '<', ',', '\\cdot', '\\le', '\\to',
        '\\infty', '\\sin', '\\log', "'", '!', ':', '\\ldots', '\\partial', '/', '\\text{if }',
        '\\mathbf{v}', '\\mathbb{R}', '\\mid', '\\,', '\\quad', '(', ')', '[', ']', '|'];
    const expr = (depth) => {
        const list = () => Array.from({ length: 1 + next(3) }, () => expr(depth + 1)).join(' ');
        switch (next(depth > 1 ? 4 : 14)) {
        case 4: return `\\frac{${list()}}{${list()}}`;
        case 5: return `${expr(depth + 1)}^{${list()}}`;
        case 6: return `${expr(depth + 1)}_{${list()}}`;
        case 7: return `\\sqrt{${list()}}`;
        case 8: return `\\left( ${list()} \\right)`;
        case 9: return `\\begin{pmatrix} ${list()} & ${list()} \\\\ ${list()} & ${list()} \\end{pmatrix}`;
        case 10: return `\\hat{${list()}}`;
        case 11: return `\\sum_{${list()}}^{${list()}}`;
        case 12: return `{}_{${list()}}${expr(depth + 1)}`;
        case 13: return `\\begin{cases} ${list()} & ${list()} \\\\ ${list()} \\end{cases}`;
        default: return atoms[next(atoms.length)];
        }
    };
    return Array.from({ length: count }, () => Array.from({ length: 1 + next(3) }, () => expr(0)).join(' '));
}

test('random expressions are read back, and the reader never fails on what we write', (t) => {
    let same = 0;
    let closest = 0;
    let total = 0;
    for (const tex of randomExpressions(300, 20261212)) {
        const mathml = texToMathml(tex, true);
        if (/<merror/.test(mathml)) continue;
        total++;
        const r = roundTrip(mathml);
        if (r.same) same++;
        else if (r.closest) closest++;
    }
    t.diagnostic(`${same} of ${total} random expressions read back as the same mathematics, ${closest} more as the closest `
        + 'AsciiMath can say (their atoms include lone brackets)');
    assert.ok(same + closest >= total * 0.97, `${same} + ${closest} of ${total}`);
});

test('the writer takes any MathML without failing', () => {
    const odd = [
        '<math></math>',
        '<math><mrow/></math>',
        '<math><msup><mrow/><mrow/></msup></math>',
        '<math><mfrac><mrow/><mrow/></mfrac></math>',
        '<math><mtable/></math>',
        '<math><mtable><mtr/></mtable></math>',
        '<math><mmultiscripts><mi>X</mi><mi>a</mi><none/><mprescripts/><mi>b</mi><none/></mmultiscripts></math>',
        '<math><mo>(</mo><mo>(</mo><mo>]</mo></math>',
        '<math><mtext>"(}</mtext></math>',
        '<math><mi>&#x1D400;</mi></math>',
    ];
    for (const mathml of odd) assert.equal(typeof mathmlToAsciiMath(mathml), 'string', mathml);
});
