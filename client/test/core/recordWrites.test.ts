import { describe, expect, it } from 'vitest';
// @ts-expect-error: a plain script of the import check, without types
import { recordWrites } from '../../../scripts/check-record-writes.mjs';

const head = "import { SurfaceState } from '../surface/state';\nimport { RenderContext } from './context';\n";
const lines = (source: string, rel = 'system/teardown.ts'): number[] =>
  (recordWrites(head + source, rel) as { line: number }[]).map((w) => w.line - 2);

describe('the record-write check', () => {
  it.each([
    ['an assignment', 'SurfaceState.buildMode = false;'],
    ['a compound assignment', 'SurfaceState.ghostSnappedIdx! += 1;'],
    ['an increment', 'SurfaceState.ghostSnappedIdx!++;'],
    ['a nested field', 'SurfaceState.ghostMesh!.visible = false;'],
    ['an element', "SurfaceState['research'] = null;"],
    ['a list emptied', 'SurfaceState.routes.length = 0;'],
    ['a collection call', 'SurfaceState.facilityMarkers.clear();'],
    ['a push', 'SurfaceState.drones.push(x);'],
    ['Object.assign', 'Object.assign(SurfaceState, { buildMode: false });'],
    ['a delete', 'delete (SurfaceState as any).research;'],
  ])('finds %s into a higher layer\'s record', (_name, statement) => {
    expect(lines(statement)).toEqual([1]);
  });

  it.each([
    ['reads', 'const on = SurfaceState.buildMode && SurfaceState.routes.length > 0;'],
    ['a local copy written', 'let id = SurfaceState.activePlanetId; id = null;'],
    ['its own layer\'s record', 'RenderContext.scene = null; RenderContext.animId = 1;'],
    ['a method that changes nothing', 'SurfaceState.facilityMarkers.get(id);'],
  ])('lets %s pass', (_name, statement) => {
    expect(lines(statement)).toEqual([]);
  });

  it('lets a higher layer write a lower layer\'s record, and type-only imports pass', () => {
    expect(lines('SurfaceState.buildMode = false;', 'admin/gizmo.ts')).toEqual([]);
    const typeOnly = "import type { SurfaceState } from '../surface/state';\nlet s: typeof SurfaceState; s.buildMode = true;";
    expect(recordWrites(typeOnly, 'hud/hud.ts')).toEqual([]);
  });
});
