import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  AntennaOffsetStore,
  DroneCalibrationStore,
  ExtractorTuningStore,
  FrontAnglesStore,
  droneCalibrationText,
  extractorTuningText,
  loadCalibrationRecords,
  readStoredRecord,
  saveDroneCalibration,
} from '../../admin/calibration';
import {
  AntennaOffset,
  AntennaOffsetDefaults,
  DroneCalibration,
  DroneCalibrationDefaults,
  ExtractorModelTuning,
  ExtractorModelTuningDefaults,
  FacilityFrontAngles,
  FacilityFrontAnglesDefaults,
} from '../../surface/tuning';

const KEYS = {
  extractor: 'vx.extractorModelTuning.v7',
  drone: 'vx.droneCalibration.v5',
  front: 'vx.facilityFrontAngles.v1',
  antenna: 'vx.antennaOffset.v3',
};

function resetLive(): void {
  Object.assign(ExtractorModelTuning, ExtractorModelTuningDefaults);
  Object.assign(DroneCalibration, DroneCalibrationDefaults);
  Object.assign(FacilityFrontAngles, FacilityFrontAnglesDefaults);
  Object.assign(AntennaOffset, AntennaOffsetDefaults);
}

beforeEach(() => {
  localStorage.clear();
  resetLive();
});
afterEach(() => {
  vi.unstubAllGlobals();
  localStorage.clear();
  resetLive();
});

describe('stored records', () => {
  it('use the four keys of the stores', () => {
    expect([ExtractorTuningStore.key, DroneCalibrationStore.key, FrontAnglesStore.key, AntennaOffsetStore.key]).toEqual(Object.values(KEYS));
  });

  // Each case: what is stored (undefined: nothing), and the record that loads.
  const cases: { what: string; store: typeof ExtractorTuningStore | typeof DroneCalibrationStore | typeof FrontAnglesStore | typeof AntennaOffsetStore; text?: string; expected: Record<string, number> }[] = [
    { what: 'missing key: defaults', store: ExtractorTuningStore, text: undefined, expected: { ...ExtractorModelTuningDefaults } },
    { what: 'empty text: defaults', store: DroneCalibrationStore, text: '', expected: { ...DroneCalibrationDefaults } },
    { what: 'broken JSON: defaults', store: ExtractorTuningStore, text: '{"scaleMul": 0.3', expected: { ...ExtractorModelTuningDefaults } },
    { what: 'JSON that is not an object: defaults', store: DroneCalibrationStore, text: '[1,2,3]', expected: { ...DroneCalibrationDefaults } },
    { what: 'JSON null: defaults', store: AntennaOffsetStore, text: 'null', expected: { ...AntennaOffsetDefaults } },
    {
      what: 'extractor without scaleMul takes its default; out-of-range values are clamped',
      store: ExtractorTuningStore,
      text: JSON.stringify({ surfaceOffset: 0.9, rotXDeg: 270, rotYDeg: -400, rotZDeg: 12.5 }),
      expected: { scaleMul: 0.18, surfaceOffset: 0.6, rotXDeg: 180, rotYDeg: -180, rotZDeg: 12.5 },
    },
    {
      what: 'a stored scaleMul of 5 loads as 2',
      store: ExtractorTuningStore,
      text: JSON.stringify({ ...ExtractorModelTuningDefaults, scaleMul: 5 }),
      expected: { ...ExtractorModelTuningDefaults, scaleMul: 2 },
    },
    {
      what: 'drone without scaleY loads 1, a missing turn or offset 0, not the tuned defaults',
      store: DroneCalibrationStore,
      text: JSON.stringify({ scaleX: 2, scaleZ: 9, rotYDeg: 45, offsetY: -3 }),
      expected: { scaleX: 2, scaleY: 1, scaleZ: 8, rotXDeg: 0, rotYDeg: 45, rotZDeg: 0, offsetX: 0, offsetY: -2, offsetZ: 0 },
    },
    {
      what: 'a field that holds a word, a list or true takes that field\'s default; numeric text converts',
      store: DroneCalibrationStore,
      text: JSON.stringify({ ...DroneCalibrationDefaults, scaleX: 'big', rotXDeg: [3], offsetZ: true, scaleY: '1.5', rotYDeg: null }),
      expected: { ...DroneCalibrationDefaults, scaleX: 0.89, rotXDeg: 1, offsetZ: -0.01, scaleY: 1.5, rotYDeg: 0 },
    },
    {
      what: 'front angles: clamped, default for a missing type, extra fields dropped',
      store: FrontAnglesStore,
      text: JSON.stringify({ mining_building: 200, lab: 40 }),
      expected: { mining_building: 180, warehouse: 0 },
    },
    {
      what: 'antenna offset is never clamped; a missing axis is 0',
      store: AntennaOffsetStore,
      text: JSON.stringify({ x: 0, y: 100 }),
      expected: { x: 0, y: 100, z: 0 },
    },
  ];
  it.each(cases)('$what', ({ store, text, expected }) => {
    if (text !== undefined) localStorage.setItem(store.key, text);
    const loaded = readStoredRecord(store as typeof ExtractorTuningStore);
    expect(loaded).toEqual(expected);
    // Field order is the record's, whatever order the stored text used.
    expect(Object.keys(loaded)).toEqual(Object.keys(store.defaults));
  });

  it('loading fills the live records and writes back the extractor and drone records clean, not the others', () => {
    localStorage.setItem(KEYS.extractor, JSON.stringify({ scaleMul: 5, junk: 'x', rotXDeg: 'north' }));
    localStorage.setItem(KEYS.front, JSON.stringify({ mining_building: 999, extra: 1 }));
    loadCalibrationRecords();
    expect(ExtractorModelTuning).toEqual({ ...ExtractorModelTuningDefaults, scaleMul: 2 });
    expect(JSON.parse(localStorage.getItem(KEYS.extractor)!)).toEqual({ ...ExtractorModelTuningDefaults, scaleMul: 2 });
    // The drone key did not exist: after the first start it holds the defaults.
    expect(JSON.parse(localStorage.getItem(KEYS.drone)!)).toEqual(DroneCalibrationDefaults);
    expect(FacilityFrontAngles.mining_building).toBe(180);
    expect(localStorage.getItem(KEYS.front)).toBe(JSON.stringify({ mining_building: 999, extra: 1 }));
    expect(localStorage.getItem(KEYS.antenna)).toBeNull();
  });

  it('unavailable storage gives the defaults at load and drops saves silently', () => {
    DroneCalibration.scaleX = 3;
    const setItem = vi.fn(() => {
      throw new Error('quota');
    });
    vi.stubGlobal('localStorage', {
      getItem: () => {
        throw new Error('denied');
      },
      setItem,
    });
    expect(() => loadCalibrationRecords()).not.toThrow();
    expect(DroneCalibration).toEqual(DroneCalibrationDefaults);
    DroneCalibration.scaleX = 4;
    expect(() => saveDroneCalibration()).not.toThrow();
    expect(setItem).toHaveBeenCalled();
    expect(DroneCalibration.scaleX).toBe(4);
  });
});

describe('text forms', () => {
  it.each([
    [{ ...ExtractorModelTuningDefaults }, 'extractor_tuning scale=0.180 offset=0.046 rotX=-167.8 rotY=-88.1 rotZ=100.6'],
    [{ scaleMul: 1.23456, surfaceOffset: -0.0004, rotXDeg: 0, rotYDeg: 179.96, rotZDeg: -0.04 }, 'extractor_tuning scale=1.235 offset=-0.000 rotX=0.0 rotY=180.0 rotZ=-0.0'],
  ])('extractorTuningText %#', (tuning, text) => {
    Object.assign(ExtractorModelTuning, tuning);
    expect(extractorTuningText()).toBe(text);
  });

  it.each([
    [{ ...DroneCalibrationDefaults }, 'SCALE 0.89 0.89 0.89  ROT 1 89 1  OFF -0.12 0.48 -0.01'],
    [{ scaleX: 1, scaleY: 2.345, scaleZ: 8, rotXDeg: -179.6, rotYDeg: 0.4, rotZDeg: 30, offsetX: 2, offsetY: 0, offsetZ: -1.999 }, 'SCALE 1.00 2.35 8.00  ROT -180 0 30  OFF 2.00 0.00 -2.00'],
  ])('droneCalibrationText %#', (calibration, text) => {
    Object.assign(DroneCalibration, calibration);
    expect(droneCalibrationText()).toBe(text);
  });
});
