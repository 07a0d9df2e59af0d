// Research panel. Interim seam until the research panel issue lands.
import { applyResearchLocks } from './palette';

export function renderResearchTree(unlocked: string[], _credits: number): void {
  applyResearchLocks(unlocked);
}
