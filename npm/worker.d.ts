import type { Bytes, ConvertOptions, ConvertResult, Levels } from './index.js';

/** Kolvex on a thread of its own; an AbortSignal stops a conversion at once. */
export declare class KolvexWorker {
  constructor();
  convert(data: Bytes, options?: ConvertOptions): Promise<ConvertResult>;
  levels(bits: Bytes, width: number, height: number, stride?: number): Promise<Levels>;
  /** Ends the thread; calls still waiting reject. */
  terminate(): Promise<void>;
}
