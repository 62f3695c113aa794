/** One value per outcome, as include/kolvex.h has them. */
export declare const Status: Readonly<{
  CONVERTED: 0;
  INPUT_INCOMPLETE: 1;
  NOT_MONOCHROME: 2;
  DAMAGED_HEADER: 3;
  READ_FAILED: 4;
  WRITE_FAILED: 5;
  OUT_OF_MEMORY: 6;
  STOPPED: 7;
  INVALID_ARGUMENT: 8;
}>;
export type Status = (typeof Status)[keyof typeof Status];

/** "1.0.0" */
export declare const version: string;

/** A conversion that made no image; `message` is in the tool's words. */
export declare class KolvexError extends Error {
  readonly name: 'KolvexError';
  /** Why: NOT_MONOCHROME, DAMAGED_HEADER, OUT_OF_MEMORY, ... */
  readonly status: Status;
  /** The command line's exit code for it (2, 4, ...). */
  readonly exitCode: number;
  constructor(message: string, status: Status, exitCode: number);
}

export type Bytes = ArrayBuffer | SharedArrayBuffer | ArrayBufferView;

export interface ConvertOptions {
  /** The command line's switch word: "/H:16" brightens, "/D:3" darkens. */
  switch?: string | null;
  /** Or palette steps: > 0 brightens, < 0 darkens; past the ends, the ends. */
  brightness?: number | null;
  /** Looked at before and after the conversion (a worker stops at once). */
  signal?: AbortSignal;
}

export interface ConvertResult {
  /** CONVERTED, or INPUT_INCOMPLETE where the data ended early (every row is still written). */
  status: Status;
  /** 0 or 5, as the command line's. */
  exitCode: number;
  /** The grey PCX image. */
  image: Uint8Array;
  /** The tool's last words: "Fertig." or the warning. */
  messages: string;
}

export interface Levels {
  /** ceil(width / 4) */
  width: number;
  /** ceil(height / 4) */
  height: number;
  /** 0 to 15 per block of 4 x 4 pixels, row by row. */
  levels: Uint8Array;
}

/** The grey PCX image of a dithered one; rejects with a KolvexError where no image comes of it. */
export declare function convert(data: Bytes, options?: ConvertOptions): Promise<ConvertResult>;

/**
 * The grey levels the tool writes for a raw 1-bit bitmap: `height` rows of packed bits, `stride`
 * bytes apart (default ceil(width / 8)), most significant bit first, a set bit white.
 */
export declare function levels(bits: Bytes, width: number, height: number, stride?: number): Promise<Levels>;

/** Whether this engine runs the SIMD128 module. */
export declare function usesSimd(): Promise<boolean>;
