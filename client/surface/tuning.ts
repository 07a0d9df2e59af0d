// The four tuning records of model placement. One live instance of each exists for the whole
// client; the surface reads them at every use, the calibration tools edit and store them.
// Angles are in degrees.

export type TuningRecord = Record<string, number>;
/** Allowed [min, max] per field; fields without a range take any finite number. */
export type TuningRanges<T extends TuningRecord> = Partial<Record<keyof T, readonly [number, number]>>;

const EXTRACTOR_DEFAULTS = { scaleMul: 0.18, surfaceOffset: 0.046, rotXDeg: -167.8, rotYDeg: -88.1, rotZDeg: 100.6 };
const DRONE_DEFAULTS = {
  scaleX: 0.89,
  scaleY: 0.89,
  scaleZ: 0.89,
  rotXDeg: 1,
  rotYDeg: 89,
  rotZDeg: 1,
  offsetX: -0.12,
  offsetY: 0.48,
  offsetZ: -0.01,
};
const FRONT_DEFAULTS = { mining_building: 0, warehouse: 0 };
const ANTENNA_DEFAULTS = { x: -0.999, y: 5.312, z: 52.501 };

export type ExtractorModelTuningRecord = typeof EXTRACTOR_DEFAULTS;
export type DroneCalibrationRecord = typeof DRONE_DEFAULTS;
export type FacilityFrontAnglesRecord = typeof FRONT_DEFAULTS;
export type AntennaOffsetRecord = typeof ANTENNA_DEFAULTS;

/** Scale, lift along the outward normal (planet radii) and turn of the extractor model. */
export const ExtractorModelTuning: ExtractorModelTuningRecord = { ...EXTRACTOR_DEFAULTS };
/** Scale multipliers, turn and offset of the drone model along its route. */
export const DroneCalibration: DroneCalibrationRecord = { ...DRONE_DEFAULTS };
/** Added to the turn of a facility toward its route partner, per facility type. */
export const FacilityFrontAngles: FacilityFrontAnglesRecord = { ...FRONT_DEFAULTS };
/** Anchor of the extractor's lightning arcs, in the extractor's own unscaled model units. */
export const AntennaOffset: AntennaOffsetRecord = { ...ANTENNA_DEFAULTS };

const ANGLE: readonly [number, number] = [-180, 180];

export const ExtractorModelTuningRanges: TuningRanges<ExtractorModelTuningRecord> = {
  scaleMul: [0.05, 2],
  surfaceOffset: [-0.6, 0.6],
  rotXDeg: ANGLE,
  rotYDeg: ANGLE,
  rotZDeg: ANGLE,
};
export const DroneCalibrationRanges: TuningRanges<DroneCalibrationRecord> = {
  scaleX: [0.05, 8],
  scaleY: [0.05, 8],
  scaleZ: [0.05, 8],
  rotXDeg: ANGLE,
  rotYDeg: ANGLE,
  rotZDeg: ANGLE,
  offsetX: [-2, 2],
  offsetY: [-2, 2],
  offsetZ: [-2, 2],
};
export const FacilityFrontAnglesRanges: TuningRanges<FacilityFrontAnglesRecord> = {
  mining_building: ANGLE,
  warehouse: ANGLE,
};
export const AntennaOffsetRanges: TuningRanges<AntennaOffsetRecord> = {};

export const ExtractorModelTuningDefaults: Readonly<ExtractorModelTuningRecord> = Object.freeze({ ...EXTRACTOR_DEFAULTS });
export const DroneCalibrationDefaults: Readonly<DroneCalibrationRecord> = Object.freeze({ ...DRONE_DEFAULTS });
export const FacilityFrontAnglesDefaults: Readonly<FacilityFrontAnglesRecord> = Object.freeze({ ...FRONT_DEFAULTS });
export const AntennaOffsetDefaults: Readonly<AntennaOffsetRecord> = Object.freeze({ ...ANTENNA_DEFAULTS });

/**
 * Sets one field of a live record, clamped to its range. Unknown fields and values that are not
 * finite numbers are refused (false) and leave the record as it was.
 */
export function setTuningValue<T extends TuningRecord>(record: T, ranges: TuningRanges<T>, field: string, value: unknown): boolean {
  if (!Object.prototype.hasOwnProperty.call(record, field)) return false;
  if (typeof value !== 'number' || !Number.isFinite(value)) return false;
  const range = ranges[field as keyof T];
  (record as TuningRecord)[field] = range ? Math.min(range[1], Math.max(range[0], value)) : value;
  return true;
}

/**
 * Copies the fields of an outside value (a stored record, a pasted preset) into a live record:
 * each known field that holds a finite number is taken, clamped to its range; everything else
 * is ignored. Returns how many fields were taken.
 */
export function applyTuningValues<T extends TuningRecord>(record: T, ranges: TuningRanges<T>, input: unknown): number {
  if (typeof input !== 'object' || input === null || Array.isArray(input)) return 0;
  let taken = 0;
  for (const field of Object.keys(record)) {
    if (setTuningValue(record, ranges, field, (input as Record<string, unknown>)[field])) taken++;
  }
  return taken;
}

/** Puts every field of a live record back to its default. */
export function resetTuning<T extends TuningRecord>(record: T, defaults: Readonly<T>): void {
  Object.assign(record, defaults);
}
