// Page entry. Filled by the client core: locale, API base, listener lists, shared records,
// calibration records, then startClient.
const root = document.getElementById('app');
if (root) root.textContent = 'Vexmoor';
