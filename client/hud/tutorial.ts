// Tutorial card. Interim stub: replaced by the HUD issue.
export function renderTutorial(): void {}
