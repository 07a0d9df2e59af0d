// Calibration stores: the four tuning records of model placement are read from local storage once
// at start and written back when an administrator changes them. Each stored value is one JSON
// object holding the record's fields. Nothing here ever stops the client: unavailable storage or
// text that is not JSON gives the defaults, and a failed write is dropped without a word.
import type { PlanetObject } from '../system/context';
import {
  AntennaOffset,
  AntennaOffsetDefaults,
  AntennaOffsetRanges,
  DroneCalibration,
  DroneCalibrationDefaults,
  DroneCalibrationRanges,
  ExtractorModelTuning,
  ExtractorModelTuningDefaults,
  ExtractorModelTuningRanges,
  FacilityFrontAngles,
  FacilityFrontAnglesDefaults,
  FacilityFrontAnglesRanges,
  type TuningRanges,
  type TuningRecord,
} from '../surface/tuning';

export interface CalibrationHooks {
  rebuildSurfaceMarkers: (planetObject: PlanetObject) => Promise<void>;
  ensureSurfaceModelTemplate: (name: string) => Promise<unknown>;
  refreshEconomy: () => Promise<void>;
}

/** One stored record: its key, the live instance, its defaults and ranges. */
export interface CalibrationStore<T extends TuningRecord> {
  key: string;
  record: T;
  defaults: Readonly<T>;
  ranges: TuningRanges<T>;
  /** Value taken for a field that is absent or null (the defaults when not given). */
  absent?: Readonly<T>;
  /** Whether the loaded result is written back at once. */
  writeBack: boolean;
}

export const ExtractorTuningStore: CalibrationStore<typeof ExtractorModelTuning> = {
  key: 'vx.extractorModelTuning.v7',
  record: ExtractorModelTuning,
  defaults: ExtractorModelTuningDefaults,
  ranges: ExtractorModelTuningRanges,
  writeBack: true,
};

// A stored drone calibration that lacks a field takes the neutral value (scale 1, no turn, no
// offset), not the tuned default: an older record saved before that field existed meant "none".
export const DroneCalibrationStore: CalibrationStore<typeof DroneCalibration> = {
  key: 'vx.droneCalibration.v5',
  record: DroneCalibration,
  defaults: DroneCalibrationDefaults,
  ranges: DroneCalibrationRanges,
  absent: { scaleX: 1, scaleY: 1, scaleZ: 1, rotXDeg: 0, rotYDeg: 0, rotZDeg: 0, offsetX: 0, offsetY: 0, offsetZ: 0 },
  writeBack: true,
};

export const FrontAnglesStore: CalibrationStore<typeof FacilityFrontAngles> = {
  key: 'vx.facilityFrontAngles.v1',
  record: FacilityFrontAngles,
  defaults: FacilityFrontAnglesDefaults,
  ranges: FacilityFrontAnglesRanges,
  writeBack: false,
};

export const AntennaOffsetStore: CalibrationStore<typeof AntennaOffset> = {
  key: 'vx.antennaOffset.v3',
  record: AntennaOffset,
  defaults: AntennaOffsetDefaults,
  ranges: AntennaOffsetRanges,
  absent: { x: 0, y: 0, z: 0 },
  writeBack: false,
};

/** A stored or typed value as a finite number, or null when it does not read as one. */
function asNumber(value: unknown): number | null {
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (typeof value === 'string' && value.trim() !== '') {
    const n = Number(value);
    return Number.isFinite(n) ? n : null;
  }
  return null;
}

/**
 * The clean record made of an outside value: each field comes from the input, clamped to its
 * range; an absent or null field takes the store's absent value, and a field that holds anything
 * that does not read as a number (a word, a list, true) takes the default. Other fields of the
 * input are dropped.
 */
export function normaliseRecord<T extends TuningRecord>(store: CalibrationStore<T>, input: Record<string, unknown>): T {
  const out = {} as TuningRecord;
  const absent = (store.absent ?? store.defaults) as TuningRecord;
  const defaults = store.defaults as TuningRecord;
  for (const field of Object.keys(store.defaults)) {
    const raw = input[field];
    let value = raw === undefined || raw === null ? absent[field] : (asNumber(raw) ?? defaults[field]);
    const range = store.ranges[field as keyof T];
    if (range) value = Math.min(range[1], Math.max(range[0], value));
    out[field] = value;
  }
  return out as T;
}

/** The record stored under the store's key, normalised; the defaults when there is none or it is unreadable. */
export function readStoredRecord<T extends TuningRecord>(store: CalibrationStore<T>): T {
  let text: string | null = null;
  try {
    text = localStorage.getItem(store.key);
  } catch {
    return { ...store.defaults };
  }
  if (text === null || text === '') return { ...store.defaults };
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ...store.defaults };
  }
  if (typeof parsed !== 'object' || parsed === null || Array.isArray(parsed)) return { ...store.defaults };
  return normaliseRecord(store, parsed as Record<string, unknown>);
}

/** Writes the live record under its key; a storage failure is ignored. */
export function saveRecord<T extends TuningRecord>(store: CalibrationStore<T>): void {
  try {
    localStorage.setItem(store.key, JSON.stringify(store.record));
  } catch {
    // storage full or unavailable: the live record still holds the change for this run
  }
}

/** Loads one record into its live instance, writing it back clean when the store says so. */
export function loadRecord<T extends TuningRecord>(store: CalibrationStore<T>): void {
  Object.assign(store.record, readStoredRecord(store));
  if (store.writeBack) saveRecord(store);
}

/** Reads the four tuning records from local storage, once at start. */
export function loadCalibrationRecords(): void {
  loadRecord(ExtractorTuningStore);
  loadRecord(DroneCalibrationStore);
  loadRecord(FrontAnglesStore);
  loadRecord(AntennaOffsetStore);
}

export const saveExtractorTuning = (): void => saveRecord(ExtractorTuningStore);
export const saveDroneCalibration = (): void => saveRecord(DroneCalibrationStore);
export const saveFacilityFrontAngles = (): void => saveRecord(FrontAnglesStore);
export const saveAntennaOffset = (): void => saveRecord(AntennaOffsetStore);

/** The live extractor tuning becomes the normalised form of `input`; nothing is stored. */
export function setExtractorTuning(input: Record<string, unknown>): void {
  Object.assign(ExtractorModelTuning, normaliseRecord(ExtractorTuningStore, input));
}

/** One line describing the live extractor tuning, as shown and copied by the admin panel. */
export function extractorTuningText(): string {
  const t = ExtractorModelTuning;
  return (
    `extractor_tuning scale=${t.scaleMul.toFixed(3)} offset=${t.surfaceOffset.toFixed(3)}` +
    ` rotX=${t.rotXDeg.toFixed(1)} rotY=${t.rotYDeg.toFixed(1)} rotZ=${t.rotZDeg.toFixed(1)}`
  );
}

/** One line describing the live drone calibration, as shown in the calibration overlay. */
export function droneCalibrationText(): string {
  const c = DroneCalibration;
  const f = (digits: number, ...values: number[]) => values.map((v) => v.toFixed(digits)).join(' ');
  return (
    `SCALE ${f(2, c.scaleX, c.scaleY, c.scaleZ)}  ROT ${f(0, c.rotXDeg, c.rotYDeg, c.rotZDeg)}` +
    `  OFF ${f(2, c.offsetX, c.offsetY, c.offsetZ)}`
  );
}

let hooks: CalibrationHooks | null = null;

/** Hands the admin and calibration tools the hooks they call; set once by the page start. */
export function setCalibrationHooks(h: CalibrationHooks | null): void {
  hooks = h;
}

export function calibrationHooks(): CalibrationHooks | null {
  return hooks;
}
