// @vitest-environment node
import { describe, expect, it } from 'vitest';
import {
  AntennaOffset,
  AntennaOffsetDefaults,
  AntennaOffsetRanges,
  applyTuningValues,
  DroneCalibration,
  DroneCalibrationDefaults,
  DroneCalibrationRanges,
  ExtractorModelTuning,
  ExtractorModelTuningDefaults,
  ExtractorModelTuningRanges,
  FacilityFrontAngles,
  FacilityFrontAnglesDefaults,
  FacilityFrontAnglesRanges,
  resetTuning,
  setTuningValue,
} from '../../surface/tuning';

const records = [
  ['ExtractorModelTuning', ExtractorModelTuning, ExtractorModelTuningDefaults, ExtractorModelTuningRanges],
  ['DroneCalibration', DroneCalibration, DroneCalibrationDefaults, DroneCalibrationRanges],
  ['FacilityFrontAngles', FacilityFrontAngles, FacilityFrontAnglesDefaults, FacilityFrontAnglesRanges],
  ['AntennaOffset', AntennaOffset, AntennaOffsetDefaults, AntennaOffsetRanges],
] as const;

describe('tuning records', () => {
  it.each(records)('%s starts at defaults that lie inside its ranges', (_name, record, defaults, ranges) => {
    expect(record).toEqual(defaults);
    for (const [field, range] of Object.entries(ranges) as [string, [number, number]][]) {
      expect(field in record).toBe(true);
      const v = (defaults as Record<string, number>)[field];
      expect(v).toBeGreaterThanOrEqual(range[0]);
      expect(v).toBeLessThanOrEqual(range[1]);
    }
  });

  it('setTuningValue clamps to the range and refuses what is not a finite number or a known field', () => {
    const r = { ...ExtractorModelTuningDefaults };
    expect(setTuningValue(r, ExtractorModelTuningRanges, 'scaleMul', 9)).toBe(true);
    expect(r.scaleMul).toBe(2);
    expect(setTuningValue(r, ExtractorModelTuningRanges, 'rotXDeg', -500)).toBe(true);
    expect(r.rotXDeg).toBe(-180);
    for (const bad of [Number.NaN, Infinity, '0.5', null, undefined]) {
      expect(setTuningValue(r, ExtractorModelTuningRanges, 'surfaceOffset', bad)).toBe(false);
    }
    expect(r.surfaceOffset).toBe(0.046);
    expect(setTuningValue(r, ExtractorModelTuningRanges, 'constructor', 1)).toBe(false);
    expect(setTuningValue(r, ExtractorModelTuningRanges, 'extra', 1)).toBe(false);
    expect('extra' in r).toBe(false);
  });

  it('fields without a range take any finite number', () => {
    const r = { ...AntennaOffsetDefaults };
    expect(setTuningValue(r, AntennaOffsetRanges, 'z', 1234.5)).toBe(true);
    expect(r.z).toBe(1234.5);
  });

  it('applyTuningValues takes only the usable fields of an outside value', () => {
    const r = { ...DroneCalibrationDefaults };
    const taken = applyTuningValues(r, DroneCalibrationRanges, { scaleX: 3, scaleY: 'big', offsetX: -7, rotYDeg: null, junk: 5 });
    expect(taken).toBe(2);
    expect(r).toEqual({ ...DroneCalibrationDefaults, scaleX: 3, offsetX: -2 });
    for (const bad of [null, 42, 'text', [1, 2]]) expect(applyTuningValues(r, DroneCalibrationRanges, bad)).toBe(0);
  });

  it('resetTuning restores every default into the live record, which stays apart from the defaults', () => {
    // what another module holds: the live record, read again after the reset
    const held = { record: DroneCalibration };
    DroneCalibration.scaleZ = 5;
    DroneCalibration.offsetY = -1;
    resetTuning(DroneCalibration, DroneCalibrationDefaults);
    expect(held.record).toEqual(DroneCalibrationDefaults);
    // a later change of the record leaves the defaults alone
    DroneCalibration.scaleZ = 7;
    expect(DroneCalibrationDefaults.scaleZ).not.toBe(7);
    resetTuning(DroneCalibration, DroneCalibrationDefaults);
    expect(DroneCalibration).toEqual(DroneCalibrationDefaults);
  });
});
