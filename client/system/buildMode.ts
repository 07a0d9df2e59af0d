// Build-mode scene switch. Interim stub: replaced by the star-system issue.
export function applyBuildModeScene(): void {}
