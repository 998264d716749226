// Faster forms of a few MathJax internals that every converted expression
// goes through many times, giving exactly the same results. Imported before
// the first conversion (by math.js), they replace:
//
// - the attributes of each MathML node: MathJax keeps them as a chain of
//   three objects made for the node (explicit -> inherited -> defaults ->
//   the <math> defaults), each the prototype of the next. Objects made as
//   prototypes per node are slow to make and slow to read in JavaScript
//   engines, and the defaults are copied for every node. Here the explicit
//   and inherited attributes are plain objects looked up in turn, and the
//   defaults of each kind of node (over the <math> defaults) are made once
//   and shared: nothing writes to a node's defaults.
// - the node factories' constructors: MathJax binds the node class anew for
//   every node made.
// - whether a row is an embellished operator: MathJax asks each child
//   whether it is embellished before asking whether it is only space, and
//   for a row in a row (nested brackets) that question goes down the whole
//   nesting at every level. Once an embellished child is found, only a
//   child of space alone may follow, and that is asked first.
// - the lite DOM's writer (an SVG's text): it joins the text of each
//   element's children into a new string at every level, so a nested
//   drawing costs its size times its depth. Here each part is appended once.
//   For each element it also lists the attributes as new objects and quotes
//   every value with a regular expression; here they are read where they
//   are kept, and a value is quoted only when it holds a double quote.
// - two of the TeX input's filters that visit every node of each
//   expression: the one that drops attributes equal to what the node
//   inherits made a set of the attributes to keep (split with a regular
//   expression) for every node, nearly always of none; the proof trees'
//   one made a regular expression for every property of every node.
import attributesModule from 'mathjax-full/js/core/MmlTree/Attributes.js';
import { AbstractFactory } from 'mathjax-full/js/core/Tree/Factory.js';
import { LiteParser } from 'mathjax-full/js/adaptors/lite/Parser.js';
import { MmlMrow } from 'mathjax-full/js/core/MmlTree/MmlNodes/mrow.js';
import filterModule from 'mathjax-full/js/input/tex/FilterUtil.js';
import nodeUtilModule from 'mathjax-full/js/input/tex/NodeUtil.js';
import { makeBsprAttributes as mathJaxProofAttributes } from 'mathjax-full/js/input/tex/bussproofs/BussproofsUtil.js';

const { INHERIT } = attributesModule;

// MathJax's own attributes, kept for comparing answers.
export const MathJaxAttributes = attributesModule.Attributes;
const hasOwn = Object.prototype.hasOwnProperty;

// The defaults of one kind of node over the <math> defaults, made once.
const sharedDefaults = new WeakMap();

function defaultsOver(defaults, global) {
    let byGlobal = sharedDefaults.get(defaults);
    if (!byGlobal) sharedDefaults.set(defaults, byGlobal = new Map());
    let shared = byGlobal.get(global);
    if (!shared) {
        shared = Object.assign(Object.create(global), defaults);
        byGlobal.set(global, shared);
    }
    return shared;
}

// The same methods and the same answers as MathJax's Attributes; the objects
// it hands out (getAllAttributes, getAllInherited) hold the same own
// properties, which is all that their readers use.
export class Attributes {
    constructor(defaults, global) {
        this.global = global;
        this.defaults = defaultsOver(defaults, global);
        this.inherited = {};
        this.attributes = {};
    }

    set(name, value) {
        this.attributes[name] = value;
    }

    setList(list) {
        Object.assign(this.attributes, list);
    }

    get(name) {
        let value;
        if (hasOwn.call(this.attributes, name)) value = this.attributes[name];
        else if (hasOwn.call(this.inherited, name)) value = this.inherited[name];
        else value = this.defaults[name];
        if (value === INHERIT) value = this.global[name];
        return value;
    }

    getExplicit(name) {
        return hasOwn.call(this.attributes, name) ? this.attributes[name] : undefined;
    }

    getList(...names) {
        const values = {};
        for (const name of names) values[name] = this.get(name);
        return values;
    }

    setInherited(name, value) {
        this.inherited[name] = value;
    }

    getInherited(name) {
        return hasOwn.call(this.inherited, name) ? this.inherited[name] : this.defaults[name];
    }

    getDefault(name) {
        return this.defaults[name];
    }

    isSet(name) {
        return hasOwn.call(this.attributes, name) || hasOwn.call(this.inherited, name);
    }

    hasDefault(name) {
        return name in this.defaults;
    }

    getExplicitNames() {
        return Object.keys(this.attributes);
    }

    getInheritedNames() {
        return Object.keys(this.inherited);
    }

    getDefaultNames() {
        return Object.keys(this.defaults);
    }

    getGlobalNames() {
        return Object.keys(this.global);
    }

    getAllAttributes() {
        return this.attributes;
    }

    getAllInherited() {
        return this.inherited;
    }

    getAllDefaults() {
        return this.defaults;
    }

    getAllGlobals() {
        return this.global;
    }
}

// MathJax's nodes make their attributes through this module's export.
attributesModule.Attributes = Attributes;

AbstractFactory.prototype.setNodeClass = function setNodeClass(kind, nodeClass) {
    this.nodeMap.set(kind, nodeClass);
    const factory = this;
    const NodeClass = nodeClass;
    this.node[kind] = (...args) => new NodeClass(factory, ...args);
};

AbstractFactory.prototype.create = function create(kind, ...args) {
    return (this.node[kind] || this.node[this.defaultKind])(...args);
};

LiteParser.prototype.serializeInner = function serializeInner(adaptor, node, xml = false) {
    let out = '';
    if (hasOwn.call(this.constructor.PCDATA, node.kind)) {
        for (const child of adaptor.childNodes(node)) out += adaptor.value(child);
        return out;
    }
    for (const child of adaptor.childNodes(node)) {
        const kind = adaptor.kind(child);
        out += kind === '#text' ? this.protectHTML(adaptor.value(child))
            : kind === '#comment' ? child.value : this.serialize(adaptor, child, xml);
    }
    return out;
};

// MathJax's own, kept for comparing answers.
export const MathJaxSerialize = LiteParser.prototype.serialize;

// One attribute as the writer gives it: " name=\"value\"".
export function attributeText(parser, name, value) {
    const written = parser.constructor.CDATA_ATTR[name] || typeof value === 'string' && value.indexOf('"') < 0
        ? value : parser.protectAttribute(value);
    return ' ' + name + '="' + written + '"';
}

LiteParser.prototype.serialize = function serialize(adaptor, node, xml = false) {
    const tag = adaptor.kind(node);
    const attributes = node.attributes;
    let html = '<' + tag;
    for (const name of Object.keys(attributes)) html += attributeText(this, name, attributes[name]);
    const content = this.serializeInner(adaptor, node, xml);
    return html + ((!xml || content) && !this.constructor.SELF_CLOSING[tag]
        ? '>' + content + '</' + tag + '>' : xml ? '/>' : '>');
};

// MathJax's own, kept for comparing answers.
export const MathJaxRowEmbellished = Object.getOwnPropertyDescriptor(MmlMrow.prototype, 'isEmbellished');

export const RowEmbellished = {
    configurable: true,
    enumerable: false,
    get() {
        let embellished = false;
        const children = this.childNodes;
        for (let i = 0; i < children.length; ++i) {
            const child = children[i];
            if (!child) continue;
            if (embellished) {
                if (!child.isSpacelike || child.isEmbellished) return false;
            } else if (child.isEmbellished) {
                embellished = true;
                this._core = i;
            } else if (!child.isSpacelike) {
                return false;
            }
        }
        return embellished;
    },
};

Object.defineProperty(MmlMrow.prototype, 'isEmbellished', RowEmbellished);

// Their default export: a property of the compiled modules (as Node reads
// them), the import itself where the page is bundled from the sources.
const FilterUtil = filterModule.default || filterModule;
const NodeUtil = nodeUtilModule.default || nodeUtilModule;

// Drops each explicit attribute equal to what the node inherits, unless the
// node's "mjx-keep-attrs" names it.
function cleanAttributes(arg) {
    arg.data.root.walkTree((mml) => {
        const attributes = mml.attributes;
        if (!attributes) return;
        const kept = attributes.get('mjx-keep-attrs');
        const keep = kept ? new Set(kept.split(/ /)) : null;
        delete attributes.getAllAttributes()['mjx-keep-attrs'];
        for (const key of attributes.getExplicitNames()) {
            if ((keep ? !keep.has(key) : key !== '')
                && attributes.attributes[key] === mml.attributes.getInherited(key)) {
                delete attributes.attributes[key];
            }
        }
    }, {});
}

// A proof tree's properties of each node as its "semantics" attribute.
const PROOF_PREFIX = 'bspr_';
const PROOF_INTERNAL = PROOF_PREFIX + 'maxAdjust';

function proofAttributes(arg) {
    arg.data.root.walkTree((mml) => {
        const attribute = [];
        for (const name of mml.getPropertyNames()) {
            if (name !== PROOF_INTERNAL && name.startsWith(PROOF_PREFIX)) attribute.push(name + ':' + mml.getProperty(name));
        }
        if (attribute.length) NodeUtil.setAttribute(mml, 'semantics', attribute.join(';'));
    });
}

const FASTER_FILTERS = [[FilterUtil.cleanAttributes, cleanAttributes], [mathJaxProofAttributes, proofAttributes]];

// Puts the faster filters in the place of MathJax's own in a TeX input
// (or, with `faster` false, MathJax's own back, for comparing answers).
export function useFasterFilters(tex, faster = true) {
    for (const entry of tex.postFilters.items) {
        for (const [theirs, ours] of FASTER_FILTERS) {
            if (entry.item === (faster ? theirs : ours)) entry.item = faster ? ours : theirs;
        }
    }
}
