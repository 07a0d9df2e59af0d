// Each frame while the editor is open: the ghost of the module the chosen tool would place, or
// the conveyor being drawn from its source to the pointer. The scratch objects below are made
// once: the preview allocates nothing while the pointer moves.
import { BufferGeometry, Float32BufferAttribute, Line, LineBasicMaterial, Raycaster, Vector3, type Group, type Intersection, type Mesh, type MeshStandardMaterial } from 'three';
import { RenderContext } from '../system/context';
import { pointerNDC } from '../system/view';
import { CONVEYOR_COLOR, DELETE_TOOL, GHOST_BLOCKED, moduleLook } from './catalogue';
import { insideGrid, moduleAt, recordCell } from './edits';
import { makeGhost, removeAndDispose } from './meshes';
import { currentList, recordOfMesh, toCell } from './room';
import { InteriorState } from './state';

const previewRay = new Raycaster();
const previewHits: Intersection[] = [];
const previewPoint = new Vector3();

function hidePreviewLine(): void {
  if (InteriorState.conveyorPreviewLine) InteriorState.conveyorPreviewLine.visible = false;
}

/** Removes the ghost module and hides the conveyor preview. */
export function clearInteriorPreview(): void {
  removeAndDispose(InteriorState.bbGhostMesh);
  InteriorState.bbGhostMesh = null;
  hidePreviewLine();
}

function previewLine(root: Group): Line {
  let line = InteriorState.conveyorPreviewLine;
  if (!line) {
    const geometry = new BufferGeometry();
    geometry.setAttribute('position', new Float32BufferAttribute(new Float32Array(6), 3));
    line = new Line(geometry, new LineBasicMaterial({ color: CONVEYOR_COLOR, transparent: true, opacity: 0.85 }));
    line.frustumCulled = false;
    InteriorState.conveyorPreviewLine = line;
  }
  if (line.parent !== root) root.add(line);
  return line;
}

/** The floor point under the pointer in the root's frame (into previewPoint), or false. */
function floorPointUnderPointer(root: Group, floor: Mesh): boolean {
  previewHits.length = 0;
  previewRay.intersectObject(floor, false, previewHits);
  const hit = previewHits[0];
  if (!hit) return false;
  previewPoint.copy(hit.point);
  root.worldToLocal(previewPoint);
  return true;
}

/** Each frame while the editor is open: the ghost of the module to place or the conveyor being drawn. */
export function updateInteriorPreview(): void {
  const root = InteriorState.room?.root;
  const floor = InteriorState.room?.floor;
  const camera = RenderContext.camera;
  const tool = InteriorState.selectedTool;
  if (!InteriorState.active || !root || !floor || !camera || tool === null || tool === DELETE_TOOL) {
    clearInteriorPreview();
    return;
  }
  previewRay.setFromCamera(pointerNDC, camera);

  if (tool === 'conveyor') {
    const from = InteriorState.conveyorFrom;
    if (!from) {
      clearInteriorPreview();
      return;
    }
    previewHits.length = 0;
    previewRay.intersectObjects(InteriorState.activeMeshes, false, previewHits);
    const record = previewHits.length > 0 ? recordOfMesh(currentList(), previewHits[0].object) : undefined;
    if (record) {
      const cell = recordCell(record);
      previewPoint.set(cell.x, 0, cell.z);
    } else if (!floorPointUnderPointer(root, floor)) {
      clearInteriorPreview();
      return;
    }
    const line = previewLine(root);
    const position = line.geometry.getAttribute('position') as Float32BufferAttribute;
    position.setXYZ(0, from.x, 0.1, from.z);
    position.setXYZ(1, previewPoint.x, 0.1, previewPoint.z);
    position.needsUpdate = true;
    line.visible = true;
    if (InteriorState.bbGhostMesh) InteriorState.bbGhostMesh.visible = false;
    return;
  }

  hidePreviewLine();
  if (!floorPointUnderPointer(root, floor)) {
    clearInteriorPreview();
    return;
  }
  const x = toCell(previewPoint.x);
  const z = toCell(previewPoint.z);
  if (!insideGrid(InteriorState.halfExtent, x, z)) {
    clearInteriorPreview();
    return;
  }
  let ghost = InteriorState.bbGhostMesh as Mesh | null;
  if (!ghost || ghost.userData.ghostType !== tool) {
    removeAndDispose(ghost);
    ghost = makeGhost(tool);
    root.add(ghost);
    InteriorState.bbGhostMesh = ghost;
  }
  const look = moduleLook(tool);
  ghost.position.set(x, look.centerY, z);
  (ghost.material as MeshStandardMaterial).color.setHex(moduleAt(currentList(), x, z) ? GHOST_BLOCKED : look.color);
  ghost.visible = true;
}
