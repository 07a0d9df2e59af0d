// Facility model templates. Interim stub: replaced by the content issue.
import type { Group } from 'three';

export async function ensureSurfaceModelTemplate(_name: string): Promise<Group | null> {
  return null;
}
