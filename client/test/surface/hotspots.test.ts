import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { AdditiveBlending, NormalBlending, Vector3 } from 'three';
import { planetHotspots } from '@vexmoor/rules/hotspots';
import { RenderContext } from '../../system/context';
import { brightnessIO, clearBrightnessCache } from '../../system/brightness';
import { SurfaceState } from '../../surface/state';
import { HudState } from '../../hud/state';
import { pointerNDC } from '../../system/view';
import {
  clearHotspotsAndGhost,
  createHotspotBadges,
  occupiedOreKey,
  lightVariantColour,
  planetTone,
  updateHotspotLighting,
  updatePlacementGhost,
} from '../../surface/hotspots';
import { modelTemplates } from '../../surface/models';
import { planet, stage } from './fixture';

beforeEach(() => {
  clearBrightnessCache();
  vi.spyOn(brightnessIO, 'loadImage').mockRejectedValue(new Error('no pictures here'));
});
afterEach(() => {
  clearHotspotsAndGhost();
  SurfaceState.occupiedDeposits.clear();
  vi.restoreAllMocks();
});

/** Points the ghost's pointer at the surface direction `dir` from the planet centre. */
function pointAt(dir: Vector3): void {
  const po = RenderContext.scene!.children[0];
  const target = po.position.clone().addScaledVector(dir.clone().normalize(), 2);
  const ndc = target.project(RenderContext.camera!);
  pointerNDC.set(ndc.x, ndc.y);
}

/** A direction `angle` radians from `dir`, turned toward the camera's vertical. */
function tilted(dir: Vector3, angle: number): Vector3 {
  const axis = new Vector3().crossVectors(dir, new Vector3(0, 0, 1)).normalize();
  return dir.clone().applyAxisAngle(axis, angle);
}

describe('hotspot badges', () => {
  it('keys and positions are the same at every rebuild and follow the shared rules', () => {
    const po = stage();
    createHotspotBadges(po, 'dark', 0.3);
    const first = SurfaceState.hotspotStates.map(({ sprite: s }) => [s.userData.hotspotKey, s.position.toArray()]);
    clearHotspotsAndGhost();
    createHotspotBadges(po, 'dark', 0.3);
    expect(SurfaceState.hotspotStates.map(({ sprite: s }) => [s.userData.hotspotKey, s.position.toArray()])).toEqual(first);
    expect(first.map((f) => f[0])).toEqual(['p-1-1:metal_ore:0', 'p-1-1:metal_ore:1', 'p-1-1:water:0', 'p-1-1:water:1']);
    // 1.066 radii from the centre, as the service's deposits
    for (const { sprite: s } of SurfaceState.hotspotStates) expect(s.position.distanceTo(po.worldPos)).toBeCloseTo(2 * 1.04 * 1.025, 9);
  });

  it.each([
    ['light planet', 0.7, 'light', NormalBlending, 0.86 + 0.14 * 0.8],
    ['dark planet', 0.2, 'dark', AdditiveBlending, 0.65 + 0.25 * 0.8],
  ] as const)('%s: blending and opacity of the tone', (_name, brightness, tone, blending, opacity) => {
    const po = stage();
    expect(planetTone(brightness)).toBe(tone);
    createHotspotBadges(po, tone, brightness);
    const s = SurfaceState.hotspotStates[0];
    expect(s.sprite.material.blending).toBe(blending);
    expect(s.sprite.material.opacity).toBeCloseTo(opacity, 9);
    expect(s.sprite.material.map).toBe(tone === 'light' ? s.lightTex : s.darkTex);
    expect(s.planetLuma).toBe(brightness);
  });

  it('white darkens to #9e9e9e for the light variant (linear light)', () => {
    expect(lightVariantColour(0xffffff)).toBe(0x9e9e9e);
  });

  it('the ore deposit of a building is the closest metal ore deposit', () => {
    const po = stage();
    const [a, b] = planetHotspots(planet).filter((h) => h.resourceType === 'metal_ore');
    expect(occupiedOreKey(po, { phi: a.phi + 0.05, theta: a.theta })).toBe(a.key);
    expect(occupiedOreKey(po, { phi: b.phi, theta: b.theta - 0.2 })).toBe(b.key);
    expect(occupiedOreKey({ ...po, planet: { ...planet, resources: [{ resourceType: 'water', richness: 1 }] } }, a)).toBe(null);
  });

  it('occupied badges vanish, and with the mining tool other resources fade to 0.06', () => {
    const po = stage();
    createHotspotBadges(po, 'dark', 0.3);
    SurfaceState.occupiedDeposits.occupy('f-1', 'p-1-1:metal_ore:0');
    HudState.paletteTool = 'mining_building';
    updateHotspotLighting(po);
    expect(SurfaceState.hotspotStates.map((s) => Number(s.sprite.material.opacity.toFixed(2)))).toEqual([0, expect.any(Number), 0.06, 0.06]);
    expect(SurfaceState.hotspotStates[1].sprite.material.opacity).toBeGreaterThanOrEqual(0.55);
  });
});

describe('placement ghost', () => {
  it.each([
    ['0.11 rad from a free ore deposit snaps to it', 0.11, true],
    ['0.13 rad away stays red at the pointer', 0.13, false],
  ])('%s', (_name, angle, snaps) => {
    const po = stage();
    createHotspotBadges(po, 'dark', 0.3);
    // turn the camera to face the first ore deposit so the pointer can reach around it
    const ore = SurfaceState.hotspotStates[0];
    RenderContext.camera!.position.copy(po.worldPos).addScaledVector(ore.normal, 8);
    RenderContext.camera!.lookAt(po.worldPos);
    RenderContext.camera!.updateMatrixWorld();
    pointAt(tilted(ore.normal, angle));
    HudState.paletteTool = 'mining_building';
    updatePlacementGhost(po);
    expect(SurfaceState.ghostMesh?.visible).toBe(true);
    expect(SurfaceState.ghostSnappedIdx).toBe(snaps ? 0 : null);
    const deposit = planetHotspots(planet)[0];
    const at = SurfaceState.ghostPhiTheta!;
    if (snaps) {
      expect(at.phi).toBeCloseTo(deposit.phi, 9);
      expect(at.theta).toBeCloseTo(deposit.theta, 9);
    } else {
      expect(Math.hypot(at.phi - deposit.phi, at.theta - deposit.theta)).toBeGreaterThan(0.1);
    }
    const colours = new Set<number>();
    SurfaceState.ghostMesh!.traverse((n: any) => n.isMesh && [n.material].flat().forEach((m: any) => colours.add(m.color.getHex())));
    expect([...colours]).toEqual([snaps ? 0xffffff : 0xff3333]);
  });

  it('an occupied deposit never attracts the ghost', () => {
    const po = stage();
    createHotspotBadges(po, 'dark', 0.3);
    const ore = SurfaceState.hotspotStates[0];
    SurfaceState.occupiedDeposits.occupy('f-1', ore.sprite.userData.hotspotKey as string);
    RenderContext.camera!.position.copy(po.worldPos).addScaledVector(ore.normal, 8);
    RenderContext.camera!.lookAt(po.worldPos);
    RenderContext.camera!.updateMatrixWorld();
    pointAt(ore.normal);
    updatePlacementGhost(po);
    expect(SurfaceState.ghostSnappedIdx).toBe(null);
    expect(SurfaceState.ghostPhiTheta).not.toBe(null);
  });

  it('without a loaded extractor nothing is shown and no position is set', () => {
    const po = stage();
    modelTemplates.loaded.delete('extractor');
    createHotspotBadges(po, 'dark', 0.3);
    pointAt(SurfaceState.hotspotStates[0].normal);
    updatePlacementGhost(po);
    expect(SurfaceState.ghostMesh).toBe(null);
    expect(SurfaceState.ghostPhiTheta).toBe(null);
  });

  it('the ghost owns material copies and frees only those; the template keeps its own', () => {
    const po = stage();
    const template = modelTemplates.loaded.get('extractor')!;
    const templateMaterials = new Set<any>();
    template.traverse((n: any) => n.isMesh && [n.material].flat().forEach((m: any) => templateMaterials.add(m)));
    const disposed = [...templateMaterials].map((m) => vi.spyOn(m, 'dispose'));
    createHotspotBadges(po, 'dark', 0.3);
    pointAt(SurfaceState.hotspotStates[0].normal);
    updatePlacementGhost(po);
    const ghostMaterials: any[] = [];
    SurfaceState.ghostMesh!.traverse((n: any) => n.isMesh && ghostMaterials.push(...[n.material].flat()));
    expect(ghostMaterials.some((m) => templateMaterials.has(m))).toBe(false);
    const ghostDisposed = ghostMaterials.map((m) => vi.spyOn(m, 'dispose'));
    clearHotspotsAndGhost();
    expect(ghostDisposed.every((s) => s.mock.calls.length === 1)).toBe(true);
    expect(disposed.every((s) => s.mock.calls.length === 0)).toBe(true);
    expect(SurfaceState.ghostMesh).toBe(null);
  });
});
