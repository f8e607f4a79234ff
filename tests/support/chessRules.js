// Game-end rules from an independent library (chess.js), for the game tests.
// Each input line: FEN|UCI moves separated by blanks. Each output line: the
// five flags checkmate stalemate material repetition fifty as 0/1 after the
// moves, "illegal N" when move N (from 0) is refused, or "illegal fen".
const { Chess } = require('chess.js');
const readline = require('readline');

const rl = readline.createInterface({ input: process.stdin });
rl.on('line', (line) => {
    const [fen, moveText] = line.split('|');
    let game;
    try {
        game = new Chess(fen);
    } catch (e) {
        console.log('illegal fen');
        return;
    }
    const moves = (moveText || '').trim().split(/\s+/).filter((m) => m.length > 0);
    for (let i = 0; i < moves.length; i++) {
        const m = moves[i];
        try {
            game.move({ from: m.slice(0, 2), to: m.slice(2, 4), promotion: m.length > 4 ? m[4] : undefined });
        } catch (e) {
            console.log('illegal ' + i);
            return;
        }
    }
    const flags = [game.isCheckmate(), game.isStalemate(), game.isInsufficientMaterial(),
                   game.isThreefoldRepetition(), game.isDrawByFiftyMoves()];
    console.log(flags.map((f) => (f ? '1' : '0')).join(' '));
});
