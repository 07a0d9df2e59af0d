// What the surface asks of the layers above it (interior editor, admin tools). The surface never
// imports their operations: the page start fills this record once, and until it does every hook
// does nothing.
import type { Id } from '../core/types';

export interface SurfaceHooks {
  /** A mining building was clicked with no tool chosen: open its interior. */
  enterInterior(facilityId: Id): void;
  /**
   * An administrator with the extractor gizmo on clicked a mining building: that facility
   * becomes the gizmo's target and the gizmo attaches to it.
   */
  adminGizmoClick(facilityId: Id): void;
}

const nothing = (): void => {};

export const SurfaceHooks: SurfaceHooks = {
  enterInterior: nothing,
  adminGizmoClick: nothing,
};

/** Called once by the page start (and by tests) to connect the surface to the layers above it. */
export function setSurfaceHooks(hooks: Partial<SurfaceHooks>): void {
  Object.assign(SurfaceHooks, hooks);
}
