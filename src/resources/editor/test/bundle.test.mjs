// The page's script is bundled with MathJax from its TypeScript sources
// (bundleoptions.mjs), while the other tests run the modules as Node reads
// them, on the JavaScript MathJax's package compiled for ES5. The same
// bundle, made for Node, must convert and render as the modules do: every
// expression of the corpus (its SVG, shown drawing, MathML and error, inline
// and displayed), every test result and every benchmark input (their HTML,
// whether invalid, and every format).
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { build } from 'esbuild';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';
import { bundleOptions } from '../bundleoptions.mjs';
import * as modules from './pagemodules.mjs';
import { expressions } from './texcorpus.mjs';
import { EVERY_FORMAT, INPUTS } from './renderinputs.mjs';

let folder;
let bundled;

before(async () => {
    folder = mkdtempSync(join(tmpdir(), 'velquor-bundle-'));
    const outfile = join(folder, 'pagemodules.mjs');
    await build(bundleOptions({
        entry: new URL('./pagemodules.mjs', import.meta.url).pathname, outfile, platform: 'node',
    }));
    bundled = await import(pathToFileURL(outfile).href);
});

after(() => rmSync(folder, { recursive: true, force: true }));

test('the bundle takes MathJax from its sources, as classes', () => {
    assert.match(Function.prototype.toString.call(bundled.MmlMo), /^class\b/);
    assert.doesNotMatch(Function.prototype.toString.call(modules.MmlMo), /^class\b/);
});

test('every expression of the corpus converts in the bundle as in the modules', () => {
    // MathJax gives up on a few macros out of place (the page shows their
    // source): the bundle must give up on the same.
    const conversion = (m, tex, display) => {
        try {
            const c = m.convertTex(tex, display);
            return { svg: c.svg, shown: c.shown, error: c.error, mathml: c.root ? m.serializeMathml(c.root) : null };
        } catch (error) {
            return { thrown: String(error) };
        }
    };
    for (const tex of expressions()) {
        for (const display of [false, true]) {
            assert.deepEqual(conversion(bundled, tex, display), conversion(modules, tex, display),
                `${tex} (${display ? 'display' : 'inline'})`);
        }
    }
});

test('whole results render in the bundle as in the modules, with the same formats', () => {
    const all = modules.normalizeOptions(EVERY_FORMAT);
    const benchInputs = globalThis.renderBenchCases.map((c) => ({ name: c.name, text: c.make(c.sizes[0], 3) }));
    const rendered = (m, text) => {
        const renderer = m.createRenderer();
        const page = renderer.render(text);
        return { html: page.html, invalid: page.invalid, formats: renderer.formats(page, all, null).formats };
    };
    for (const input of [...INPUTS, ...benchInputs]) {
        assert.deepEqual(rendered(bundled, input.text), rendered(modules, input.text), input.name);
    }
});
