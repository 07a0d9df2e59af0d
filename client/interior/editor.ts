// Interior module editor. Interim seam until the interior issue lands: the editor never opens.
import type { Ray } from 'three';
import type { Id } from '../core/types';
import { InteriorState } from './state';

export async function enterInterior(_facilityId: Id): Promise<void> {}

export function exitInterior(_options: { restoreCamera?: boolean; refreshSurface?: boolean } = {}): void {
  InteriorState.active = false;
}

/** Takes every click while the editor is open. */
export function handleInteriorClick(_ray: Ray): void {}

export function updateInteriorPreview(): void {}

export function clearInteriorPreview(): void {}

/** Frees every interior object; used by the star-system teardown, which also closes the editor's record. */
export function clearInteriorScene(): void {}
