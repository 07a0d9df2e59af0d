import type { Group, Line, Mesh, GridHelper, Object3D } from 'three';
import type { Id, InteriorModule } from '../core/types';

/** The interior editor: one instance for the page's life. */
export const InteriorState = {
  active: false,
  facilityId: null as Id | null,
  facilityLevel: 1,
  selectedTool: null as string | null,
  conveyorFrom: null as { x: number; z: number } | null,
  bbGhostMesh: null as Object3D | null,
  conveyorPreviewLine: null as Line | null,
  root: null as Group | null,
  floorMesh: null as Mesh | null,
  gridHelper: null as GridHelper | null,
  halfExtent: 0,
  activeMeshes: [] as Object3D[],
  statusIndicators: [] as Object3D[],
  modulesByFac: new Map<Id, InteriorModule[]>(),
  saving: false,
};
