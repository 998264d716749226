// Whole renders against what they gave before the page was made faster:
// every format byte for byte (SHA-256 of each, in order), and the page's
// HTML as it is now shown (the same drawings as before, in fewer elements;
// see shownsvg.js and shownsvg.test).
// test/expected/renders.json holds the digests.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readFileSync } from 'node:fs';
import { createRenderer } from '../src/page.js';
import { normalizeOptions } from '../src/formats.js';
import { EVERY_FORMAT, INPUTS } from './renderinputs.mjs';

const ALL = normalizeOptions(EVERY_FORMAT);

const EXPECTED = JSON.parse(readFileSync(new URL('./expected/renders.json', import.meta.url), 'utf8'));
const digest = (text) => createHash('sha256').update(text).digest('hex');

test('renders give the formats they gave before, byte for byte, and the HTML shown now', () => {
    assert.equal(INPUTS.length, EXPECTED.length);
    INPUTS.forEach((input, index) => {
        const expected = EXPECTED[index];
        assert.equal(input.name, expected.name);
        // A new renderer each time: nothing is remembered from another render.
        const renderer = createRenderer();
        const page = renderer.render(input.text);
        const formats = renderer.formats(page, ALL, null).formats.map((f) => [f.type, digest(f.value)]);
        assert.equal(page.invalid, expected.invalid, input.name);
        assert.deepEqual(formats, expected.formats, input.name);
        assert.equal(digest(page.html), expected.html, input.name);
        // Asked again, the remembered conversions give the same.
        const again = renderer.render(input.text);
        assert.equal(digest(again.html), expected.html, `${input.name}, again`);
        assert.deepEqual(renderer.formats(again, ALL, null).formats.map((f) => [f.type, digest(f.value)]),
            expected.formats, `${input.name}, again`);
    });
});
