// Planet panel. Interim stub: replaced by the HUD issue.
export function showPlanetPanel(): void {}
export function hidePlanetPanel(): void {}
