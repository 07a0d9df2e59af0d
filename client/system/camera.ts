// Camera flights and distance limits. Interim stub: replaced by the star-system issue.
import type { CameraPose } from './context';

export function setCameraDistanceLimits(_radius: number | null): void {}
export function cancelCameraTween(): void {}
export function tweenCameraTo(_pose: CameraPose | null): void {}
