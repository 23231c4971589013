// Lays out every case of cases.json with the reference layout library and
// writes what it computed to expected.json (or to the path given as the first
// argument): node gen.mjs [out.json]. Run by a developer after `npm ci` in
// this folder; the layout tests read only the committed files.
//
// Each case is laid out in each of its directions at each point scale; a
// node's row is [left, top, width, height, right, bottom, marginLeft,
// marginTop, marginRight, marginBottom, paddingLeft, paddingTop,
// paddingRight, paddingBottom], nodes in pre-order. Measured leaves use the
// measure table of cases.json, which tests/flex/flex_corpus_test.cpp applies
// the same way.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import Yoga, {
  Align, Direction, Display, Edge, FlexDirection, Gutter, Justify, MeasureMode, PositionType, Wrap,
} from 'yoga-layout';

const here = dirname(fileURLToPath(import.meta.url));
const corpus = JSON.parse(readFileSync(join(here, 'cases.json'), 'utf8'));
const out = process.argv[2] ?? join(here, 'expected.json');

const aligns = {
  'auto': Align.Auto, 'flex-start': Align.FlexStart, 'center': Align.Center, 'flex-end': Align.FlexEnd,
  'stretch': Align.Stretch, 'baseline': Align.Baseline, 'space-between': Align.SpaceBetween,
  'space-around': Align.SpaceAround, 'space-evenly': Align.SpaceEvenly,
};
const justifies = {
  'flex-start': Justify.FlexStart, 'center': Justify.Center, 'flex-end': Justify.FlexEnd,
  'space-between': Justify.SpaceBetween, 'space-around': Justify.SpaceAround, 'space-evenly': Justify.SpaceEvenly,
};
const flexDirections = {
  'column': FlexDirection.Column, 'column-reverse': FlexDirection.ColumnReverse,
  'row': FlexDirection.Row, 'row-reverse': FlexDirection.RowReverse,
};
const wraps = { 'no-wrap': Wrap.NoWrap, 'wrap': Wrap.Wrap, 'wrap-reverse': Wrap.WrapReverse };
const displays = { 'flex': Display.Flex, 'none': Display.None };
const positionTypes = { 'static': PositionType.Static, 'relative': PositionType.Relative, 'absolute': PositionType.Absolute };
const directions = { 'inherit': Direction.Inherit, 'ltr': Direction.LTR, 'rtl': Direction.RTL };
const edgeNames = {
  Left: Edge.Left, Top: Edge.Top, Right: Edge.Right, Bottom: Edge.Bottom, Start: Edge.Start, End: Edge.End,
  Horizontal: Edge.Horizontal, Vertical: Edge.Vertical, '': Edge.All,
};
const insetNames = {
  left: Edge.Left, top: Edge.Top, right: Edge.Right, bottom: Edge.Bottom, start: Edge.Start, end: Edge.End,
  horizontal: Edge.Horizontal, vertical: Edge.Vertical, inset: Edge.All,
};

function pick(table, name, key) {
  if (!(name in table)) throw new Error(`unknown ${key} value ${name}`);
  return table[name];
}

// A length of the corpus: a number is points, "N%" percent, "auto" auto.
function length(value) {
  if (typeof value === 'number') return value;
  if (value === 'auto') return 'auto';
  if (typeof value === 'string' && value.endsWith('%')) return value;
  throw new Error(`bad length ${JSON.stringify(value)}`);
}

// The measure table's functions (the C++ test has the same ones).
function measureOf(entry) {
  if (entry.kind === 'fixed') {
    return (w, wm, h, hm) => ({
      width: wm === MeasureMode.Exactly ? w : wm === MeasureMode.AtMost ? Math.min(entry.width, w) : entry.width,
      height: hm === MeasureMode.Exactly ? h : hm === MeasureMode.AtMost ? Math.min(entry.height, h) : entry.height,
    });
  }
  if (entry.kind === 'text') {
    return (w, wm, h, hm) => {
      let perLine = entry.chars;
      if (wm !== MeasureMode.Undefined) perLine = Math.max(1, Math.min(entry.chars, Math.floor(w / entry.charWidth)));
      const lines = Math.ceil(entry.chars / perLine);
      const natural = perLine * entry.charWidth;
      const tall = lines * entry.lineHeight;
      return {
        width: wm === MeasureMode.Exactly ? w : wm === MeasureMode.AtMost ? Math.min(natural, w) : natural,
        height: hm === MeasureMode.Exactly ? h : hm === MeasureMode.AtMost ? Math.min(tall, h) : tall,
      };
    };
  }
  throw new Error(`unknown measure kind ${entry.kind}`);
}

function build(config, shape) {
  const node = Yoga.Node.create(config);
  for (const [key, value] of Object.entries(shape)) {
    if (key === 'children' || key === 'comment') continue;
    let m;
    if (key === 'measure') node.setMeasureFunc(measureOf(corpus.measures[value]));
    else if (key === 'width') node.setWidth(length(value));
    else if (key === 'height') node.setHeight(length(value));
    else if (key === 'minWidth') node.setMinWidth(length(value));
    else if (key === 'maxWidth') node.setMaxWidth(length(value));
    else if (key === 'minHeight') node.setMinHeight(length(value));
    else if (key === 'maxHeight') node.setMaxHeight(length(value));
    else if (key === 'flexBasis') node.setFlexBasis(length(value));
    else if (key === 'flex') node.setFlex(value);
    else if (key === 'flexGrow') node.setFlexGrow(value);
    else if (key === 'flexShrink') node.setFlexShrink(value);
    else if (key === 'aspectRatio') node.setAspectRatio(value);
    else if (key === 'flexDirection') node.setFlexDirection(pick(flexDirections, value, key));
    else if (key === 'flexWrap') node.setFlexWrap(pick(wraps, value, key));
    else if (key === 'justifyContent') node.setJustifyContent(pick(justifies, value, key));
    else if (key === 'alignItems') node.setAlignItems(pick(aligns, value, key));
    else if (key === 'alignSelf') node.setAlignSelf(pick(aligns, value, key));
    else if (key === 'alignContent') node.setAlignContent(pick(aligns, value, key));
    else if (key === 'display') node.setDisplay(pick(displays, value, key));
    else if (key === 'positionType') node.setPositionType(pick(positionTypes, value, key));
    else if (key === 'direction') node.setDirection(pick(directions, value, key));
    else if (key === 'gapColumn') node.setGap(Gutter.Column, value);
    else if (key === 'gapRow') node.setGap(Gutter.Row, value);
    else if (key === 'gap') node.setGap(Gutter.All, value);
    else if ((m = /^(margin|padding|border)(|Left|Top|Right|Bottom|Start|End|Horizontal|Vertical)$/.exec(key))) {
      const edge = edgeNames[m[2]];
      if (m[1] === 'margin') node.setMargin(edge, length(value));
      else if (m[1] === 'padding') node.setPadding(edge, length(value));
      else node.setBorder(edge, value);
    } else if (key in insetNames) node.setPosition(insetNames[key], length(value));
    else throw new Error(`unknown style key ${key}`);
  }
  (shape.children ?? []).forEach((child, i) => node.insertChild(build(config, child), i));
  return node;
}

// Five decimals: the files stay readable and the tests compare within 1e-3.
const fixed = (v) => (Number.isFinite(v) ? Number(v.toFixed(5)) : null);

function rows(node, list) {
  const l = node.getComputedLayout();
  list.push([
    l.left, l.top, l.width, l.height, l.right, l.bottom,
    node.getComputedMargin(Edge.Left), node.getComputedMargin(Edge.Top),
    node.getComputedMargin(Edge.Right), node.getComputedMargin(Edge.Bottom),
    node.getComputedPadding(Edge.Left), node.getComputedPadding(Edge.Top),
    node.getComputedPadding(Edge.Right), node.getComputedPadding(Edge.Bottom),
  ].map(fixed));
  for (let i = 0; i < node.getChildCount(); ++i) rows(node.getChild(i), list);
  return list;
}

const owner = (v) => (v === undefined || v === null ? undefined : v);
const result = {};
for (const c of corpus.cases) {
  if (c.name in result) throw new Error(`case ${c.name} given twice`);
  result[c.name] = {};
  for (const dir of c.directions ?? ['ltr']) {
    result[c.name][dir] = {};
    for (const scale of corpus.scales) {
      const config = Yoga.Config.create();
      config.setPointScaleFactor(scale);
      const root = build(config, c.node);
      root.calculateLayout(owner(c.width), owner(c.height), directions[dir]);
      result[c.name][dir][String(scale)] = rows(root, []);
      root.freeRecursive();
      config.free();
    }
  }
}

// One case per line keeps the diffs of a regeneration readable.
const version = JSON.parse(readFileSync(join(here, 'node_modules/yoga-layout/package.json'), 'utf8')).version;
const lines = Object.entries(result).map(([name, v]) => `    ${JSON.stringify(name)}: ${JSON.stringify(v)}`);
writeFileSync(out, `{\n  "reference": "yoga-layout ${version}",\n  "cases": {\n${lines.join(',\n')}\n  }\n}\n`);
