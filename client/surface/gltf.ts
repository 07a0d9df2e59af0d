// The glTF loader with its Draco and meshopt decoders. It travels in a script of its own, which
// the model preload at the start of the main layout fetches beside the model files, so the page's
// main script stays smaller and nothing waits longer for it.
import { GLTFLoader } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { DRACOLoader } from 'three/examples/jsm/loaders/DRACOLoader.js';
import { MeshoptDecoder } from 'three/examples/jsm/libs/meshopt_decoder.module.js';

/** The one glTF loader, with the Draco decoder served from /draco/ and the meshopt decoder. */
export function createModelLoader(): GLTFLoader {
  const draco = new DRACOLoader();
  draco.setDecoderPath('/draco/');
  // The model files are small: one decoder worker starts once and decodes them in turn, where
  // several workers would each compile the decoder again.
  draco.setWorkerLimit(1);
  const loader = new GLTFLoader();
  loader.setDRACOLoader(draco);
  loader.setMeshoptDecoder(MeshoptDecoder);
  return loader;
}
