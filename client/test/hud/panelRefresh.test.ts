import { describe, expect, it } from 'vitest';
import { orderedReads } from '../../hud/panelRefresh';

describe('ordered reads', () => {
  // Each row: reads started (a, b, c in that order) and the order their answers arrive; which draw.
  it.each([
    ['in order', ['a', 'b', 'c'], ['a', 'b', 'c']],
    ['newest first: the older ones are dropped', ['c', 'b', 'a'], ['c']],
    ['one overtaken in the middle', ['b', 'a', 'c'], ['b', 'c']],
    ['the oldest last', ['b', 'c', 'a'], ['b', 'c']],
  ])('%s', (_name, arrivals, drawn) => {
    const start = orderedReads();
    const reads = { a: start(), b: start(), c: start() } as Record<string, () => boolean>;
    expect(arrivals.filter((r) => reads[r]())).toEqual(drawn);
  });

  it('answers slower than the refreshes still draw, each after the next read started', () => {
    const start = orderedReads();
    let pending = start();
    const drawn: boolean[] = [];
    for (let i = 0; i < 4; i++) {
      const next = start();
      drawn.push(pending());
      pending = next;
    }
    expect(drawn).toEqual([true, true, true, true]);
  });

  it('each panel numbers its own reads', () => {
    const market = orderedReads();
    const routes = orderedReads();
    const marketRead = market();
    routes()();
    expect(marketRead()).toBe(true);
  });
});
