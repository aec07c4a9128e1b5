// js/layout.js - where items sit: overlap columns in a day grid, and lanes of
// multi-day bars in a week row. Pure; inputs are spans of js/time.js.

// Timed items of one day: items that overlap share a cluster, and each gets
// the first column free at its start. Returns [{item, col, cols}] in start order.
export function layoutColumns(items, startOf = (x) => x.start, endOf = (x) => x.end) {
  const sorted = [...items].sort((a, b) => startOf(a) - startOf(b) || endOf(b) - endOf(a));
  const out = [];
  let cluster = [];
  let clusterEnd = -Infinity;
  let colEnds = [];
  const close = () => {
    const cols = colEnds.length;
    for (const placed of cluster) placed.cols = cols;
    cluster = []; colEnds = [];
  };
  for (const item of sorted) {
    const s = startOf(item);
    // A zero-length item still takes room, as a short one would.
    const e = Math.max(endOf(item), s + 1);
    if (s >= clusterEnd) { close(); clusterEnd = -Infinity; }
    let col = colEnds.findIndex((end) => end <= s);
    if (col < 0) { col = colEnds.length; colEnds.push(e); } else colEnds[col] = e;
    const placed = { item, col, cols: 1 };
    cluster.push(placed); out.push(placed);
    clusterEnd = Math.max(clusterEnd, e);
  }
  close();
  return out;
}

// Bars in one row of days [rowStart, rowStart + length): every item with
// startDay/endDay (end exclusive) that touches the row gets the first lane
// free over its days. Longer bars are placed first so they stay on top.
// With maxLanes, a bar that finds no lane below it gets lane maxLanes and
// takes no room: the lanes below come out the same, and a month of busy
// days does not search lanes it will never show.
export function layoutBars(items, rowStart, length = 7, maxLanes = Infinity) {
  const rowEnd = rowStart + length;
  const touching = items.filter((x) => x.startDay < rowEnd && x.endDay > rowStart)
    .sort((a, b) => (b.endDay - b.startDay > 1) - (a.endDay - a.startDay > 1) || a.startDay - b.startDay
      || (b.endDay - b.startDay) - (a.endDay - a.startDay) || (a.sortKey ?? 0) - (b.sortKey ?? 0));
  const lanes = []; // lanes[i] = array of used day flags
  const out = [];
  const free = (used, from, to) => { for (let i = from; i < to; i++) if (used[i]) return false; return true; };
  for (const item of touching) {
    const from = Math.max(item.startDay, rowStart) - rowStart;
    const to = Math.min(item.endDay, rowEnd) - rowStart;
    let lane = lanes.findIndex((used) => free(used, from, to));
    if (lane < 0 && lanes.length < maxLanes) { lane = lanes.length; lanes.push(new Array(length).fill(false)); }
    if (lane < 0) lane = maxLanes; else for (let i = from; i < to; i++) lanes[lane][i] = true;
    out.push({ item, lane, from, span: to - from,
      continuesBefore: item.startDay < rowStart, continuesAfter: item.endDay > rowEnd });
  }
  return out;
}

// How many bars fit per day cell, and the "+n" count of each day.
export function hiddenPerDay(bars, maxLanes, length = 7) {
  const hidden = new Array(length).fill(0);
  for (const b of bars) if (b.lane >= maxLanes) for (let i = b.from; i < b.from + b.span; i++) hidden[i]++;
  return hidden;
}
