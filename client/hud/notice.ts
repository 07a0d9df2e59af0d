// Notices. Interim stub: replaced by the HUD issue.
export function showNotice(_text: string, _isError = false): void {}
