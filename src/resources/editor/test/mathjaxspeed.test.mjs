// The faster MathJax internals give MathJax's own answers: the attributes of
// a node answer as MathJax's do after the same changes, and conversions made
// with them are the same SVG and MathML as with MathJax's own.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import attributesModule from 'mathjax-full/js/core/MmlTree/Attributes.js';
import { convertTex, serializeMathml, texInput } from '../src/math.js';
import { MmlMrow } from 'mathjax-full/js/core/MmlTree/MmlNodes/mrow.js';
import { LiteParser } from 'mathjax-full/js/adaptors/lite/Parser.js';
import { expressions } from './texcorpus.mjs';
import {
    Attributes, MathJaxAttributes, RowEmbellished, MathJaxRowEmbellished, MathJaxSerialize, useFasterFilters,
} from '../src/mathjaxspeed.js';

const { INHERIT } = attributesModule;

function answers(attributes, names) {
    const own = (object) => Object.keys(object).map((key) => [key, object[key]]);
    return {
        get: names.map((name) => attributes.get(name)),
        getExplicit: names.map((name) => attributes.getExplicit(name)),
        getInherited: names.map((name) => attributes.getInherited(name)),
        getDefault: names.map((name) => attributes.getDefault(name)),
        isSet: names.map((name) => attributes.isSet(name)),
        hasDefault: names.map((name) => attributes.hasDefault(name)),
        getList: attributes.getList(...names),
        names: [attributes.getExplicitNames(), attributes.getInheritedNames(), attributes.getDefaultNames(),
            attributes.getGlobalNames()],
        all: [own(attributes.getAllAttributes()), own(attributes.getAllInherited()),
            own(attributes.getAllDefaults()), attributes.getAllGlobals()],
    };
}

test('node attributes answer as MathJax\'s own after the same changes', () => {
    const global = { mathsize: 'normal', mathcolor: '', dir: 'ltr', displaystyle: false };
    const defaults = { mathvariant: 'normal', mathsize: INHERIT, accent: false, dir: INHERIT };
    const names = ['mathvariant', 'mathsize', 'mathcolor', 'dir', 'accent', 'displaystyle', 'href', 'missing',
        'toString'];
    const changes = [
        (a) => a.set('href', 'https://a.example/'),
        (a) => a.setInherited('mathcolor', 'red'),
        (a) => a.setInherited('mathvariant', 'bold'),
        (a) => a.set('mathvariant', 'italic'),
        (a) => a.setList({ dir: 'rtl', accent: true, mathsize: INHERIT }),
        (a) => a.set('missing', undefined),
        (a) => a.setInherited('displaystyle', true),
        (a) => delete a.getAllAttributes().href,
    ];
    const theirs = new MathJaxAttributes(defaults, global);
    const ours = new Attributes(defaults, global);
    assert.deepEqual(answers(ours, names), answers(theirs, names), 'before any change');
    changes.forEach((change, index) => {
        change(theirs);
        change(ours);
        assert.deepEqual(answers(ours, names), answers(theirs, names), `after change ${index}`);
    });
});

test('conversions with the faster internals are MathJax\'s own', () => {
    // Each SVG numbers its glyph ids anew (so that SVGs in one page never
    // share an id): the numbers differ between any two conversions.
    // MathJax gives up on a few (the render catches that): so must both.
    const convert = (tex, display) => {
        try {
            const { svg, error, root } = convertTex(tex, display);
            return { svg: svg.replace(/MJX-\d+-/g, 'MJX-n-'), error, mathml: root ? serializeMathml(root) : null };
        } catch (error) {
            return { thrown: String(error) };
        }
    };
    for (const [index, tex] of expressions().entries()) {
        const display = index % 2 === 0;
        const ours = convert(tex, display);
        const serialize = LiteParser.prototype.serialize;
        attributesModule.Attributes = MathJaxAttributes;
        Object.defineProperty(MmlMrow.prototype, 'isEmbellished', MathJaxRowEmbellished);
        LiteParser.prototype.serialize = MathJaxSerialize;
        useFasterFilters(texInput(), false);
        let theirs;
        try {
            theirs = convert(tex, display);
        } finally {
            attributesModule.Attributes = Attributes;
            Object.defineProperty(MmlMrow.prototype, 'isEmbellished', RowEmbellished);
            LiteParser.prototype.serialize = serialize;
            useFasterFilters(texInput());
        }
        assert.deepEqual(ours, theirs, tex);
    }
});
