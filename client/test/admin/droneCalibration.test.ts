import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BoxGeometry, Group, Mesh, Object3D, Vector3 } from 'three';
import { closeDroneCalibration, DroneCalibrationOverlay, openDroneCalibration, posePreviewDrone, previewExtractorScale } from '../../admin/droneCalibration';
import { setCalibrationHooks } from '../../admin/calibration';
import { SurfaceState } from '../../surface/state';
import { SystemObjects } from '../../system/context';
import { DroneCalibration, DroneCalibrationDefaults } from '../../surface/tuning';

const $ = <T extends HTMLElement = HTMLElement>(selector: string): T => {
  const node = document.querySelector(selector);
  if (!node) throw new Error(`${selector} is missing`);
  return node as T;
};

beforeEach(() => {
  vi.useFakeTimers();
  Object.assign(DroneCalibration, DroneCalibrationDefaults);
  localStorage.clear();
  document.body.replaceChildren();
});
afterEach(() => {
  closeDroneCalibration();
  setCalibrationHooks(null);
  vi.useRealTimers();
  Object.assign(DroneCalibration, DroneCalibrationDefaults);
  SurfaceState.buildMode = false;
  SurfaceState.activePlanetId = null;
  SystemObjects.planetObjects = [];
});

describe('preview drone pose', () => {
  const drone = new Object3D();
  const axis = (x: number, y: number, z: number) => new Vector3(x, y, z).applyQuaternion(drone.quaternion);

  it('without turns or offsets: at (0, 0.3, 0), local -Z toward the far extractor, scaled 0.3 × the calibration', () => {
    Object.assign(DroneCalibration, { scaleX: 1, scaleY: 2, scaleZ: 3, rotXDeg: 0, rotYDeg: 0, rotZDeg: 0, offsetX: 0, offsetY: 0, offsetZ: 0 });
    posePreviewDrone(drone, 0.3);
    expect(drone.position.toArray()).toEqual([0, 0.3, 0]);
    expect(drone.scale.toArray().map((v) => +v.toFixed(6))).toEqual([0.3, 0.6, 0.9]);
    expect(axis(0, 0, -1).toArray().map((v) => +v.toFixed(6))).toEqual([0, 0, -1]);
    expect(axis(0, 1, 0).y).toBeCloseTo(1);
  });

  it('rotZDeg 30 rolls the up vector toward -X; offsets move along the turned axes in the scaled model units', () => {
    Object.assign(DroneCalibration, { scaleX: 1, scaleY: 2, scaleZ: 1, rotXDeg: 0, rotYDeg: 0, rotZDeg: 30, offsetX: 0, offsetY: 1, offsetZ: 0 });
    posePreviewDrone(drone, 0.3);
    const up = axis(0, 1, 0);
    expect(up.x).toBeCloseTo(-0.5);
    expect(up.y).toBeCloseTo(Math.sqrt(3) / 2);
    // one unit of offsetY is one unit of the model along Y, scaled 0.3 x 2
    expect(drone.position.x).toBeCloseTo(-0.5 * 0.6);
    expect(drone.position.y).toBeCloseTo(0.3 + (Math.sqrt(3) / 2) * 0.6);
  });

  it('rotYDeg 90 after aiming turns the nose from -Z to -X', () => {
    Object.assign(DroneCalibration, { rotXDeg: 0, rotYDeg: 90, rotZDeg: 0, offsetX: 0, offsetY: 0, offsetZ: 0 });
    posePreviewDrone(drone, 0.3);
    expect(axis(0, 0, -1).x).toBeCloseTo(-1);
  });
});

describe('preview extractors', () => {
  it.each([
    ['a model 4 units large keeps the scale 0.5', new BoxGeometry(4, 1, 2), 0.5],
    ['a model 14 units deep shrinks to 2 units', new BoxGeometry(3, 5, 14), 2 / 14],
  ])('%s', (_what, geometry, scale) => {
    const template = new Group().add(new Mesh(geometry));
    expect(previewExtractorScale(template)).toBeCloseTo(scale, 9);
  });

  it('an empty extractor (every part missing) keeps 0.5', () => {
    expect(previewExtractorScale(new Group())).toBe(0.5);
  });
});

describe('calibration overlay', () => {
  it('opens one full-window layer with nine sliders in order, showing the live values', () => {
    openDroneCalibration();
    openDroneCalibration();
    expect(document.querySelectorAll('#drone-cal-overlay')).toHaveLength(1);
    const keys = [...document.querySelectorAll<HTMLInputElement>('#drone-cal-panel input[type="range"]')].map((s) => s.dataset.key);
    expect(keys).toEqual(['scaleX', 'scaleY', 'scaleZ', 'rotXDeg', 'rotYDeg', 'rotZDeg', 'offsetX', 'offsetY', 'offsetZ']);
    expect($('#cal-val-rotYDeg').textContent).toBe('89');
    expect($('#cal-val-offsetY').textContent).toBe('0.48');
    expect($<HTMLTextAreaElement>('#drone-cal-preset').value).toBe('SCALE 0.89 0.89 0.89  ROT 1 89 1  OFF -0.12 0.48 -0.01');
  });

  it('a slider writes the live record at once without storing; Reset restores the defaults without storing', () => {
    openDroneCalibration();
    const slider = $<HTMLInputElement>('input[data-key="scaleY"]');
    slider.value = '2.5';
    slider.dispatchEvent(new Event('input'));
    expect(DroneCalibration.scaleY).toBe(2.5);
    expect($('#cal-val-scaleY').textContent).toBe('2.50');
    expect($<HTMLTextAreaElement>('#drone-cal-preset').value).toContain('SCALE 0.89 2.50 0.89');
    $('#drone-cal-reset').click();
    expect(DroneCalibration).toEqual(DroneCalibrationDefaults);
    expect($('#cal-val-scaleY').textContent).toBe('0.89');
    expect(localStorage.getItem('vx.droneCalibration.v5')).toBeNull();
  });

  it('✕ closes without storing; the change stays live', () => {
    openDroneCalibration();
    const slider = $<HTMLInputElement>('input[data-key="offsetX"]');
    slider.value = '1';
    slider.dispatchEvent(new Event('input'));
    $('#drone-cal-close').click();
    expect(document.getElementById('drone-cal-overlay')).toBeNull();
    expect(DroneCalibrationOverlay.open).toBe(false);
    expect(DroneCalibration.offsetX).toBe(1);
    expect(localStorage.getItem('vx.droneCalibration.v5')).toBeNull();
  });

  it('Sauvegarder stores the record, closes, and rebuilds the shown surface', () => {
    const rebuild = vi.fn(async () => {});
    setCalibrationHooks({ rebuildSurfaceMarkers: rebuild, ensureSurfaceModelTemplate: vi.fn(async () => null), refreshEconomy: vi.fn(async () => {}) });
    const planetObject = { planet: { id: 'p1' } };
    SystemObjects.planetObjects = [planetObject] as never;
    SurfaceState.buildMode = true;
    SurfaceState.activePlanetId = 'p1';
    openDroneCalibration();
    const slider = $<HTMLInputElement>('input[data-key="rotXDeg"]');
    slider.value = '-45';
    slider.dispatchEvent(new Event('input'));
    $('#drone-cal-save').click();
    expect(JSON.parse(localStorage.getItem('vx.droneCalibration.v5')!).rotXDeg).toBe(-45);
    expect(document.getElementById('drone-cal-overlay')).toBeNull();
    expect(rebuild).toHaveBeenCalledWith(planetObject);
  });

  it('closing before the preview starts cancels it', () => {
    openDroneCalibration();
    expect(DroneCalibrationOverlay.startTimer).not.toBeNull();
    closeDroneCalibration();
    expect(DroneCalibrationOverlay.startTimer).toBeNull();
    vi.advanceTimersByTime(500);
    expect(DroneCalibrationOverlay.renderer).toBeNull();
  });
});
