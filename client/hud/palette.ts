// Build palette and placement bar. Interim seam until the palette issue lands.
export function showPlacementCost(_tool: string, _credits: number): void {}
export function cancelPlacement(): void {}
export function applyResearchLocks(_unlocked: string[]): void {}
