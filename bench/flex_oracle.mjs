// The reference side of bench_flex_layout: lays out the tree the benchmark
// wrote (node flex_oracle.mjs TREE.json ROUNDS) with yoga-layout, installed by
// a developer in tests/flex/oracle (npm ci), and prints the microseconds per
// layout as JSON: {"cold": [per round...], "dirty": [per round...], "digest": D}
// where D sums left + 2 top + 3 width + 5 height over the nodes in pre-order,
// for the benchmark to compare with its own layout of the tree.
// cold: a tree made afresh and laid out once; dirty: the same tree laid out
// again with every measured leaf marked dirty first (the marking untimed).
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const oracle = join(here, '..', 'tests', 'flex', 'oracle');
const entry = createRequire(join(oracle, 'gen.mjs')).resolve('yoga-layout');
const { default: Yoga, Direction, Edge, FlexDirection, Gutter, MeasureMode, Wrap } = await import(pathToFileURL(entry));

const [treePath, roundsText] = process.argv.slice(2);
const tree = JSON.parse(readFileSync(treePath, 'utf8'));
const rounds = Number(roundsText ?? 5);

function build(config, shape, leaves) {
  const node = Yoga.Node.create(config);
  if (shape.flexDirection === 'row') node.setFlexDirection(FlexDirection.Row);
  if (shape.flexWrap === 'wrap') node.setFlexWrap(Wrap.Wrap);
  if (shape.padding !== undefined) node.setPadding(Edge.All, shape.padding);
  if (shape.margin !== undefined) node.setMargin(Edge.All, shape.margin);
  if (shape.gap !== undefined) node.setGap(Gutter.All, shape.gap);
  if (shape.flexGrow !== undefined) node.setFlexGrow(shape.flexGrow);
  if (shape.minWidth !== undefined) node.setMinWidth(shape.minWidth);
  if (shape.measure) {
    const [w, h] = shape.measure;
    node.setMeasureFunc((width, wm, height, hm) => ({
      width: wm === MeasureMode.Exactly ? width : wm === MeasureMode.AtMost ? Math.min(w, width) : w,
      height: hm === MeasureMode.Exactly ? height : hm === MeasureMode.AtMost ? Math.min(h, height) : h,
    }));
    leaves.push(node);
  }
  (shape.children ?? []).forEach((child, i) => node.insertChild(build(config, child, leaves), i));
  return node;
}

const now = () => Number(process.hrtime.bigint()) / 1e3;
const config = Yoga.Config.create();
const layout = (root) => root.calculateLayout(tree.width, tree.height, Direction.LTR);

// Each round lasts about 50 ms, after one of warm-up.
function round(iterations, once) {
  let total = 0;
  for (let i = 0; i < iterations; ++i) total += once();
  return total / iterations;
}
function cold() {
  const root = build(config, tree.node, []);
  const t0 = now();
  layout(root);
  const t = now() - t0;
  root.freeRecursive();
  return t;
}
const leaves = [];
const kept = build(config, tree.node, leaves);
layout(kept);
function dirty() {
  for (const leaf of leaves) leaf.markDirty();
  const t0 = now();
  layout(kept);
  return now() - t0;
}
function iterationsFor(once) {
  const one = Math.max(round(3, once), 0.5);
  return Math.max(5, Math.round(50e3 / one));
}
const result = { cold: [], dirty: [] };
for (const [name, once] of [['cold', cold], ['dirty', dirty]]) {
  const n = iterationsFor(once);
  round(n, once);
  for (let r = 0; r < rounds; ++r) result[name].push(round(n, once));
}
function digest(node) {
  const l = node.getComputedLayout();
  let sum = l.left + 2 * l.top + 3 * l.width + 5 * l.height;
  for (let i = 0; i < node.getChildCount(); ++i) sum += digest(node.getChild(i));
  return sum;
}
result.digest = digest(kept);
kept.freeRecursive();
console.log(JSON.stringify(result));
