// Star-system scene. Interim stub: replaced by the star-system issue.
export async function loadStarSystem(): Promise<void> {}
export function showStarSystem(): void {}
