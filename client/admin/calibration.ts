// Calibration stores. Interim seam until the calibration issue lands: the tuning records keep
// their defaults and nothing is read from or written to local storage.
import type { PlanetObject } from '../system/context';

export interface CalibrationHooks {
  rebuildSurfaceMarkers: (planetObject: PlanetObject) => Promise<void>;
  ensureSurfaceModelTemplate: (name: string) => Promise<unknown>;
  refreshEconomy: () => Promise<void>;
}

let hooks: CalibrationHooks | null = null;

/** Reads the four tuning records from local storage, once at start. */
export function loadCalibrationRecords(): void {}

/** Hands the admin and calibration tools the hooks they call. */
export function setCalibrationHooks(h: CalibrationHooks): void {
  hooks = h;
}

export function calibrationHooks(): CalibrationHooks | null {
  return hooks;
}

